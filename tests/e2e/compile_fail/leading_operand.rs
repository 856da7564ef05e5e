//~ ERROR 8:31-8:32 Expected parentheses: found ,
//~ ERROR 9:44-9:45 Expected parentheses: found ,
//~ ERROR 10:13-10:29 Expected parentheses, found nothing
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

fn main() {
    let _ = __writec_impl!((w), ("a"));
    let _: &str = __formatc_if_impl!((true), ("a"));
    let _ = __writec_impl!();
}
