//~ ERROR 6:35-6:43 failed to parse the format string at the character number 3, \nunknown formatting: "?y"\n
//~ ERROR 7:35-7:42 failed to parse the format string at the character number 2, \nunknown formatting: ">5"\n
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

const _: &str = __formatcp_impl!(("{x:?y}"));
const _: &str = __formatcp_impl!(("{:>5}"), (1));

fn main() {}
