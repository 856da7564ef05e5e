//! A caller's items named like the locals that the generated code and the runtime's macros bind.
//! Hygiene keeps a macro's locals apart from the caller's locals, but a `let` or `match` pattern,
//! or a parameter, whose name is a constant, static or unit struct in scope is that item, whatever
//! the pattern's span: every such binding must carry a name no caller's item has. Each module
//! below has one kind of item in scope under every name the expansions once bound, and runs every
//! macro (directly and through the stand-in runtime's public macros) against std.
//!
//! The tests are kept from rustfmt (`#[rustfmt::skip]`): it drops parentheses that the macros read.

/// A module with `$items` in scope (through a glob import, as a user's `use names::*;`) and one
/// test calling every macro.
macro_rules! with_items_in_scope {
    ($module:ident { $($items:item)* }) => {
        // The import is unused when nothing the expansions bind resolves to these items, which
        // is what the test checks: before, each of them broke some macro.
        #[allow(non_upper_case_globals, non_camel_case_types, dead_code, unused_imports)]
        mod $module {
            mod names {
                $($items)*
            }
            use names::*;
            use quillet_proc_macros::{
                __concatcp_impl, __formatc_if_impl, __formatc_impl, __formatcp_if_impl,
                __formatcp_impl, __writec_impl,
            };
            use standin_runtime as __qx_osRcTFl4A;
            use standin_runtime::{concatcp, formatc, formatc_if, formatcp, writec, StrWriter};

            #[test]
            #[rustfmt::skip]
            fn every_macro_gives_stds_answer() {
                const DIRECT: [&str; 5] = [
                    __concatcp_impl!(("-"), (1u8), ('c')),
                    __formatcp_impl!(("{}-{:?}"), (2u8), ("q")),
                    __formatcp_if_impl!(({true}) ("{:#x}"), (255u8)),
                    __formatc_impl!(("{}|{:b}|{}"), (3u8), (5u8), (|f| f.write_str("user"))),
                    __formatc_if_impl!(({true}) ("{:?}"), ('x')),
                ];
                assert_eq!(DIRECT, [
                    "-1c".to_string(),
                    format!("{}-{:?}", 2u8, "q"),
                    format!("{:#x}", 255u8),
                    format!("{}|{:b}|user", 3u8, 5u8),
                    format!("{:?}", 'x'),
                ]);

                const PUBLIC: [&str; 4] = [
                    concatcp!("a", 4u8),
                    formatcp!("{} {:X}", 6u8, 171u8),
                    formatc!("{} {:?}", 7u8, "s"),
                    formatc_if!(false, "{}", 8u8),
                ];
                assert_eq!(PUBLIC, [
                    "a4".to_string(),
                    format!("{} {:X}", 6u8, 171u8),
                    format!("{} {:?}", 7u8, "s"),
                    String::new(),
                ]);

                let mut w = StrWriter::<64>::new();
                assert_eq!(__writec_impl!((w) ("{}+{:?}"), (9u8), ('w')), Ok(()));
                assert_eq!(writec!(w, "|{:#b}|{u}", 2u8, u = |f| f.write_str("u")), Ok(()));
                assert_eq!(w.as_str(), format!("{}+{:?}|{:#b}|u", 9u8, 'w', 2u8));

                // A write that fails leaves through the error handler, which binds a name too.
                let mut small = StrWriter::<2>::new();
                assert_eq!(writec!(small, "{}", 123u8), Err(standin_runtime::Error::NotEnoughSpace));
            }
        }
    };
}

with_items_in_scope!(constants {
    pub const strwriter: u8 = 11;
    pub const marker: u8 = 12;
    pub const fmt: u8 = 13;
    pub const len: usize = 14;
    pub const e: u8 = 15;
});

with_items_in_scope!(statics {
    pub static strwriter: u8 = 11;
    pub static marker: u8 = 12;
    pub static fmt: u8 = 13;
    pub static len: usize = 14;
    pub static e: u8 = 15;
});

with_items_in_scope!(unit_structs {
    pub struct strwriter;
    pub struct marker;
    pub struct fmt;
    pub struct len;
    pub struct e;
});

/// The caller's constants stay the caller's: placeholders that capture them, and arguments that
/// name them, give their values, in every macro that formats.
#[allow(non_upper_case_globals)]
mod captured_constants {
    mod names {
        pub const strwriter: u8 = 11;
        pub const marker: u8 = 12;
        pub const fmt: u8 = 13;
        pub const len: usize = 14;
        pub const e: u8 = 15;
    }
    use names::*;
    use standin_runtime::{concatcp, formatc, formatcp, formatcp_if, writec, StrWriter};

    #[test]
    fn placeholders_name_the_callers_constants() {
        const FORMATTED: [&str; 4] = [
            concatcp!(strwriter, marker, fmt, len, e),
            formatcp!("{strwriter} {marker} {fmt} {len} {e} {}", e + 1),
            formatcp_if!(len > 1, "{strwriter} {marker} {fmt} {len} {e} {}", e + 1),
            formatc!("{strwriter} {marker} {fmt} {len} {e} {}", e + 1),
        ];
        let expected = format!("{strwriter} {marker} {fmt} {len} {e} {}", e + 1);
        assert_eq!(FORMATTED[0], "1112131415");
        assert_eq!(FORMATTED[1..], [expected.as_str(); 3]);

        let mut w = StrWriter::<64>::new();
        assert_eq!(
            writec!(w, "{strwriter} {marker} {fmt} {len} {e} {}", e + 1),
            Ok(())
        );
        assert_eq!(w.as_str(), expected);
    }
}
