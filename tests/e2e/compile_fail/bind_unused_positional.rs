//~ ERROR 5:48-5:53 argument number 1 is unused
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

const _: &str = __formatcp_impl!(("{}"), (1), (2 + 3));

fn main() {}
