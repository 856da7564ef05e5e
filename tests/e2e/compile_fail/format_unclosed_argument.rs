//~ ERROR 6:35-6:41 failed to parse the format string at the character number 2, \nunclosed argument
//~ ERROR 7:35-7:39 failed to parse the format string at the character number 1, \nunclosed argument
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

const _: &str = __formatcp_impl!(("ab{c"));
const _: &str = __formatcp_impl!(("é{"));

fn main() {}
