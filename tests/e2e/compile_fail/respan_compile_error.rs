//~ ERROR 7:17-7:29 x
//~ ERROR 8:17-8:22 nested
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

fn main() {
    respan_to!((anchor_token) compile_error!("x"));
    respan_to!((first second) { compile_error!("nested") });
}
