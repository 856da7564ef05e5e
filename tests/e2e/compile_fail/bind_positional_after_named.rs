//~ ERROR 6:58-6:63 expected a named argument, named arguments cannot be followed by positional arguments.
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

// Reported alone, although `{}` has no positional argument either.
const _: &str = __formatcp_impl!(("{a} {}"), (a = (1)), (2 - 1));

fn main() {}
