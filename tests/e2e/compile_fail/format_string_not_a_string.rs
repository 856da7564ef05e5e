//~ ERROR 12:35-12:40 Expected a string literal, found: b"ab"
//~ ERROR 13:35-13:41 Expected a string literal, found: br"ab"
//~ ERROR 14:35-14:40 Expected a string literal, found: c"ab"
//~ ERROR 15:35-15:39 Expected a string literal, found: b'a'
//~ ERROR 16:35-16:37 Expected a string literal, found: 12
//~ ERROR 17:35-17:36 Expected a string literal, found: 7
//~ ERROR 18:35-18:38 Expected a string literal, found: 1.5
//~ ERROR 19:35-19:45 Expected a string literal, found: "ab"suffix
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

const _: &str = __formatcp_impl!((b"ab"));
const _: &str = __formatcp_impl!((br"ab"));
const _: &str = __formatcp_impl!((c"ab"));
const _: &str = __formatcp_impl!((b'a'));
const _: &str = __formatcp_impl!((12));
const _: &str = __formatcp_impl!((7));
const _: &str = __formatcp_impl!((1.5));
const _: &str = __formatcp_impl!(("ab"suffix));

fn main() {}
