//~ ERROR 6:35-6:41 failed to parse the format string at the character number 1, \nnot a number: "1a"\n
//~ ERROR 7:35-7:59 failed to parse the format string at the character number 1, \nnot a number: "18446744073709551616"\n
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

const _: &str = __formatcp_impl!(("{1a}"), (1));
const _: &str = __formatcp_impl!(("{18446744073709551616}"), (1));

fn main() {}
