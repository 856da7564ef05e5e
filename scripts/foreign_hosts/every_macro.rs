//! Every macro of the crate, for scripts/check_foreign_hosts.sh: the text
//! that rustc expands this file to (`-Zunpretty=expanded`) must be the same
//! on every host, byte for byte. The runtime's macros that the expansions
//! call are stand-ins here that keep their tokens, so that the comparison
//! sees the whole of each answer, and its items are there only for their
//! names to resolve: nothing here is type-checked or run. The arguments are
//! wrapped as the runtime's public macros wrap them.
//! The inputs reach every kind of token the bridge carries: identifiers
//! (raw and not ASCII), punctuation joint and alone, every delimiter,
//! literals of each kind with suffixes, and long text.

#![allow(unused, non_upper_case_globals)]

use quillet_proc_macros::{
    __concatcp_impl, __formatc_if_impl, __formatc_impl, __formatcp_if_impl, __formatcp_impl,
    __writec_impl, respan_to,
};

mod __qx_osRcTFl4A {
    macro_rules! try_ { ($($t:tt)*) => { stringify!($($t)*) }; }
    macro_rules! unwrap_or_else { ($($t:tt)*) => { stringify!($($t)*) }; }
    macro_rules! coerce_to_fmt { ($($t:tt)*) => { stringify!($($t)*) }; }
    macro_rules! __concatcp_inner { ($($t:tt)*) => { stringify!($($t)*) }; }
    macro_rules! __concatc_inner { ($($t:tt)*) => { stringify!($($t)*) }; }
    pub(crate) use {__concatc_inner, __concatcp_inner, coerce_to_fmt, try_, unwrap_or_else};

    pub mod pmr {
        pub use core::result::Result::{Err, Ok};
        pub struct FormattingFlags;
        pub struct PArgument;
        pub struct PConvWrapper<T>(pub T);
        pub struct IsAWriteMarker;
        pub struct ToResult<T>(pub T);
        pub trait ConcatArgsIf<T, const B: bool> {
            const PARGUMENTS: &'static [PArgument];
        }
    }
    pub mod fmt {
        pub struct Formatter<'w>(&'w ());
    }
    pub use pmr::FormattingFlags;
    pub type Result = core::result::Result<(), ()>;
}

const NAME: &str = "quillet";
const SEP: &str = "-";
const FLAG: bool = true;
const x: u32 = 1;
const X: [u32; 2] = [0, 1];
const r#y: u32 = 2;
const größe: &str = "groß";

fn every_macro() {
    let w = ();
    let _ = __concatcp_impl!(
        (1),
        ("a"),
        (x + 2),
        (SEP),
        ('\u{e9}'),
        (b'q'),
        (-7i64),
        (1.5e3f64)
    );
    let _ = __concatcp_impl!(
        (r#"raw "quoted" text"#),
        ("caf\u{e9} \u{1F600} \t\n\\ \"q\"")
    );
    let _ = __formatcp_impl!(("{} {x:#x}"), (1));
    let _ = __formatcp_impl!(
        ("{NAME}: {0} = {0:#x} = {0:#X} = {0:#b} = {0:?}; {s:?} {s:#?} {{}} {n:X?} {1}"),
        (250u8),
        (u128::MAX),
        (s = ("tab\there")),
        (n = (-42i32))
    );
    let _ = __formatcp_impl!((
        "a text of more than sixteen bytes, so that the vector scans run over it: {{ }} {} é ü 😀 {}"
    ), (r#y), (größe));
    let _ = __formatcp_if_impl!(({ FLAG })("{}!"), (x));
    let _ = __formatcp_if_impl!(
        ({ !FLAG && SEP.len() > 2 })("{a}{b:?}"),
        (a = (1)),
        (b = ("b"))
    );
    let _ = __formatc_impl!(("a{}b{:?}{n}"), (x), (|f| f.write_str("hi")), (n = (3)));
    let _ = __formatc_impl!(
        ("{:#?} {}"),
        ([1, 2, 3]),
        ({
            let v = (x, [0u8; 4]);
            v.0
        })
    );
    let _ = __formatc_if_impl!(({ FLAG })("{}!"), (x));
    let _ = __formatc_if_impl!(({ SEP.len() == 1 || FLAG })("{x:b}"));
    let _ = __writec_impl!((w)("a{}"), (x));
    let _ = __writec_impl!((w.0[1])("{} and {:x} {z}"), (x), (0xffu8), (z = ('z')));
    let _ = respan_to!((a b) X [x as usize]);
    let _ = respan_to!((anchor) 6 * 7 == 42 && 'c' as u32 >= 0x1F600 >> 2 || b"bytes" != &[]);
    let _ = respan_to!((x) { let r#type = 1u8; r#type <<= 1; r#type -= 'a' as u8; ::core::mem::drop::<u8>(r#type) });
}
