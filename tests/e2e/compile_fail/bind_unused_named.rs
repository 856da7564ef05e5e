//~ ERROR 5:56-5:61 the 'name' argument is unused
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

const _: &str = __formatcp_impl!(("{}"), (1), (name = (4 * 5)));

fn main() {}
