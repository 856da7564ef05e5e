//~ ERROR 5:38-5:39 Expected parentheses: found ,
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

const _: &str = __concatcp_impl!((a),,(b));

fn main() {}
