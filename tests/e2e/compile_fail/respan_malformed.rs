//~ ERROR 11:5-11:17 proc macro panicked
//~ HELP message: Expected the macro to be called as `respan_to!((tokens) more tokens)`
//~ ERROR 12:5-12:22 proc macro panicked
//~ HELP message: Expected the macro to be called as `respan_to!((tokens) more tokens)`
//~ ERROR 13:5-13:20 proc macro panicked
//~ HELP message: Expected the macro to be called as `respan_to!((tokens) more tokens)`
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

fn main() {
    respan_to!();
    respan_to!([a] b);
    respan_to!(a b);
}
