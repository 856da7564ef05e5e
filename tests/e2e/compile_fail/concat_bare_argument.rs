//~ ERROR 5:34-5:35 Expected parentheses: found a
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

const _: &str = __concatcp_impl!(a);

fn main() {}
