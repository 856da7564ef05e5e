//~ ERROR 5:35-5:42 attempting to use nonexistent  positional argument `1`
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

const _: &str = __formatcp_impl!(("{} {}"), (1));

fn main() {}
