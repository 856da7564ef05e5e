//~ ERROR 6:35-6:39 failed to parse the format string at the character number 1, \n`}` closing a nonexistent argument
//~ ERROR 8:35-8:40 failed to parse the format string at the character number 2, \n`}` closing a nonexistent argument
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

const _: &str = __formatcp_impl!(("a}"));
// A format-string error is reported alone: the unused argument 1 is not.
const _: &str = __formatcp_impl!(("{}}"), (1), (2));

fn main() {}
