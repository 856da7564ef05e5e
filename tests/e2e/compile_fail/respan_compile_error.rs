//~ ERROR 15:17-15:29 x
//~ ERROR 16:17-16:22 nested
//~ ERROR 18:17-18:21 mismatched types
//~ ERROR 18:17-18:21 mismatched types
//~ ERROR 18:17-18:21 mismatched types
//~ ERROR 18:17-18:21 mismatched types
//~ ERROR 18:17-18:21 mismatched types
//~ ERROR 18:17-18:21 mismatched types
//~ ERROR 18:17-18:21 mismatched types
//~ ERROR 18:17-18:21 mismatched types
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

fn main() {
    respan_to!((anchor_token) compile_error!("x"));
    respan_to!((first second) { compile_error!("nested") });
    // Each literal at the anchor's span, whatever its kind.
    respan_to!((each) let _: () = 1u8; let _: i8 = 2.5; let _: bool = 'c'; let _: char = b'b';
        let _: u8 = "s"; let _: i32 = r#"r"#; let _: u16 = b"b"; let _: u32 = c"c";);
}
