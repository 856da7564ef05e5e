//~ ERROR 10:42-10:48 the method `to_pargument_display` exists for struct `PConvWrapper<f32>`, but its trait bounds were not satisfied
//~ ERROR 11:43-11:49 the method `to_pargument_display` exists for struct `PConvWrapper<f32>`, but its trait bounds were not satisfied
//~ ERROR 12:44-12:50 the method `const_debug_fmt` exists for struct `CoerceFmt<&&f32>`, but its trait bounds were not satisfied
//~ ERROR 15:39-15:45 the method `const_display_fmt` exists for struct `CoerceFmt<&&f64>`, but its trait bounds were not satisfied
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

// The generated conversion calls carry the span of the argument's first token, so rustc's
// complaints about a value the runtime cannot format land there.
const _: &str = __concatcp_impl!(("a"), (1.5f32 + 1.0));
const _: &str = __formatcp_impl!(("{}"), (2.5f32 * 2.0));
const _: &str = __formatc_impl!(("{:?}"), (3.5f32 * 2.0));

fn write(w: &mut standin_runtime::StrWriter<4>) -> standin_runtime::Result {
    __writec_impl!((w) ("{x}"), (x = (0.5f64)))
}

fn main() {}
