//~ ERROR 13:44-13:47 Expected a string literal, found: FMT
//~ ERROR 14:35-14:38 Expected a string literal, found: FMT
//~ ERROR 15:35-15:41 Expected a string literal, found: struct
//~ ERROR 16:35-16:36 Expected a string literal, found: |
//~ ERROR 17:35-17:40 Expected a string literal, found: { x+1 }
//~ ERROR 18:35-18:48 Expected a string literal, found: r#include_str
//~ ERROR 19:48-19:51 Expected a string literal, found: FMT
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

const FMT: &str = "{}";

const _: &str = standin_runtime::formatcp!(FMT, 1);
const _: &str = __formatcp_impl!((FMT));
const _: &str = __formatcp_impl!((struct));
const _: &str = __formatcp_impl!((|| {}));
const _: &str = __formatcp_impl!(({x+1}));
const _: &str = __formatcp_impl!((r#include_str!("a")));
const _: &str = __formatcp_impl!((concat!("a", FMT)));

fn main() {}
