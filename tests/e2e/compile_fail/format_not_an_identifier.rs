//~ ERROR 6:35-6:41 failed to parse the format string at the character number 1, \nnot a valid identifier: " x"\n
//~ ERROR 7:35-7:43 failed to parse the format string at the character number 2, \nnot a valid identifier: "a-b"\n
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

const _: &str = __formatcp_impl!(("{ x}"));
const _: &str = __formatcp_impl!(("é{a-b}"));

fn main() {}
