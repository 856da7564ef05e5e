//~ ERROR 8:50-8:53 failed to parse the format string at the character number 0, \n`}` closing a nonexistent argument
//~ ERROR 9:43-9:46 failed to parse the format string at the character number 0, \nunclosed argument
//~ ERROR 11:45-11:48 failed to parse the format string at the character number 0, \nunclosed argument
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

// The error sits at the literal that fails, counted within that literal.
const _: &str = __formatcp_impl!((concat!("a{}", "}")), (1));
const _: &str = __formatcp_impl!((concat!("{", "}")));
// `r#concat` is the same macro.
const _: &str = __formatcp_impl!((r#concat!("{")));

fn main() {}
