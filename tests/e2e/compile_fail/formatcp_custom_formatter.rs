//~ ERROR 6:44-6:45 Can't do custom formatting in the `formatcp` macro
//~ ERROR 7:62-7:63 Can't do custom formatting in the `formatcp` macro
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

const _: &str = __formatcp_impl!(("{}"), (|f| f.write_str("a")));
const _: &str = __formatcp_if_impl!((true) ("{} {}"), (1), (|g| g.write_str("a")));

fn main() {}
