//~ ERROR 5:41-5:49 Expected parentheses: found [x, y+1]
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

const _: &str = __concatcp_impl!(("a"), [x, y+1]);

fn main() {}
