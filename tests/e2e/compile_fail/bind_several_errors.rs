//~ ERROR 8:35-8:47 attempting to use nonexistent  positional argument `3`
//~ ERROR 8:35-8:47 attempting to use nonexistent  positional argument `4`
//~ ERROR 8:56-8:57 argument number 1 is unused
//~ ERROR 8:66-8:67 the 'x' argument is unused
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

const _: &str = __formatcp_impl!(("{3} {} {4}"), (a), (b), (x = (1)));

fn main() {}
