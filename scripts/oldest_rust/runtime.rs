//! The least of a runtime that the constant-argument expansions
//! (`__concatcp_impl!`, `__formatcp_impl!`) name, in what Rust 1.63
//! compiles, for scripts/check_oldest_rust.sh (the workspace's stand-in
//! runtime needs a newer Rust): string slices, unsigned integers (decimal,
//! hexadecimal, binary, `#`), `bool` and `char`, and `{:?}` of a string
//! with the common escapes. Each value renders to at most 256 bytes.
#![no_std]

pub use quillet_proc_macros::{__concatcp_impl, __formatcp_impl};

pub mod pmr {
    #[derive(Clone, Copy)]
    pub struct FormattingFlags {
        radix: u32,
        upper: bool,
        alternate: bool,
    }

    const fn flags(radix: u32, upper: bool, alternate: bool) -> FormattingFlags {
        FormattingFlags {
            radix,
            upper,
            alternate,
        }
    }

    impl FormattingFlags {
        pub const NEW: Self = flags(10, false, false);
        pub const __REG: Self = flags(10, false, false);
        pub const __HEX: Self = flags(16, true, false);
        pub const __LOWHEX: Self = flags(16, false, false);
        pub const __BIN: Self = flags(2, false, false);
        pub const __A_REG: Self = flags(10, false, true);
        pub const __A_HEX: Self = flags(16, true, true);
        pub const __A_LOWHEX: Self = flags(16, false, true);
        pub const __A_BIN: Self = flags(2, false, true);
    }

    #[derive(Clone, Copy)]
    enum Value {
        Str(&'static str),
        Int(u128),
        Bool(bool),
        Char(char),
    }

    #[derive(Clone, Copy)]
    pub struct PArgument {
        value: Value,
        flags: FormattingFlags,
        debug: bool,
    }

    pub struct PConvWrapper<T>(pub T);

    macro_rules! conv {
        ($($ty:ty => |$v:ident| $value:expr;)*) => {$(
            impl PConvWrapper<$ty> {
                pub const fn to_pargument_display(self, flags: FormattingFlags) -> PArgument {
                    let $v = self.0;
                    PArgument { value: $value, flags, debug: false }
                }
                pub const fn to_pargument_debug(self, flags: FormattingFlags) -> PArgument {
                    let $v = self.0;
                    PArgument { value: $value, flags, debug: true }
                }
            }
        )*};
    }

    conv! {
        &'static str => |v| Value::Str(v);
        u8 => |v| Value::Int(v as u128);
        u16 => |v| Value::Int(v as u128);
        u32 => |v| Value::Int(v as u128);
        u64 => |v| Value::Int(v as u128);
        usize => |v| Value::Int(v as u128);
        bool => |v| Value::Bool(v);
        char => |v| Value::Char(v);
    }

    /// The bytes of `argument`, up to 256, and how many.
    const fn render(argument: &PArgument) -> ([u8; 256], usize) {
        let mut out = [0u8; 256];
        let mut len = 0;
        match argument.value {
            Value::Str(text) => {
                let bytes = text.as_bytes();
                if argument.debug {
                    out[len] = b'"';
                    len += 1;
                }
                let mut i = 0;
                while i < bytes.len() {
                    let escaped = match bytes[i] {
                        b'\t' if argument.debug => b't',
                        b'\n' if argument.debug => b'n',
                        b'\\' if argument.debug => b'\\',
                        b'"' if argument.debug => b'"',
                        _ => 0,
                    };
                    if escaped != 0 {
                        out[len] = b'\\';
                        out[len + 1] = escaped;
                        len += 2;
                    } else {
                        out[len] = bytes[i];
                        len += 1;
                    }
                    i += 1;
                }
                if argument.debug {
                    out[len] = b'"';
                    len += 1;
                }
            }
            Value::Int(mut n) => {
                let radix = argument.flags.radix;
                if argument.flags.alternate && radix != 10 {
                    out[0] = b'0';
                    out[1] = if radix == 16 { b'x' } else { b'b' };
                    len = 2;
                }
                let mut digits = [0u8; 128];
                let mut count = 0;
                loop {
                    let digit = (n % radix as u128) as u8;
                    digits[count] = match digit {
                        0..=9 => b'0' + digit,
                        _ if argument.flags.upper => b'A' + digit - 10,
                        _ => b'a' + digit - 10,
                    };
                    count += 1;
                    n /= radix as u128;
                    if n == 0 {
                        break;
                    }
                }
                while count > 0 {
                    count -= 1;
                    out[len] = digits[count];
                    len += 1;
                }
            }
            Value::Bool(b) => {
                let text = if b { "true" } else { "false" }.as_bytes();
                while len < text.len() {
                    out[len] = text[len];
                    len += 1;
                }
            }
            Value::Char(c) => {
                let mut utf8 = [0u8; 4];
                let code = c as u32;
                let n = if code < 0x80 {
                    utf8[0] = code as u8;
                    1
                } else if code < 0x800 {
                    utf8[0] = 0xc0 | (code >> 6) as u8;
                    utf8[1] = 0x80 | (code & 0x3f) as u8;
                    2
                } else if code < 0x10000 {
                    utf8[0] = 0xe0 | (code >> 12) as u8;
                    utf8[1] = 0x80 | ((code >> 6) & 0x3f) as u8;
                    utf8[2] = 0x80 | (code & 0x3f) as u8;
                    3
                } else {
                    utf8[0] = 0xf0 | (code >> 18) as u8;
                    utf8[1] = 0x80 | ((code >> 12) & 0x3f) as u8;
                    utf8[2] = 0x80 | ((code >> 6) & 0x3f) as u8;
                    utf8[3] = 0x80 | (code & 0x3f) as u8;
                    4
                };
                while len < n {
                    out[len] = utf8[len];
                    len += 1;
                }
            }
        }
        (out, len)
    }

    pub const fn __concat_len(arguments: &[PArgument]) -> usize {
        let mut len = 0;
        let mut i = 0;
        while i < arguments.len() {
            len += render(&arguments[i]).1;
            i += 1;
        }
        len
    }

    pub const fn __concat_bytes<const N: usize>(arguments: &[PArgument]) -> [u8; N] {
        let mut bytes = [0u8; N];
        let mut at = 0;
        let mut i = 0;
        while i < arguments.len() {
            let (out, len) = render(&arguments[i]);
            let mut j = 0;
            while j < len {
                bytes[at] = out[j];
                at += 1;
                j += 1;
            }
            i += 1;
        }
        bytes
    }

    pub const fn __bytes_to_str(bytes: &[u8]) -> &str {
        // SAFETY: the bytes are those of string slices and of characters
        // encoded as UTF-8, and ASCII digits.
        unsafe { core::str::from_utf8_unchecked(bytes) }
    }
}

#[macro_export]
macro_rules! __concatcp_inner {
    ($($arguments:tt)*) => {{
        const ARGUMENTS: &[$crate::pmr::PArgument] = $($arguments)*;
        const LEN: usize = $crate::pmr::__concat_len(ARGUMENTS);
        const BYTES: [u8; LEN] = $crate::pmr::__concat_bytes(ARGUMENTS);
        const STR: &str = $crate::pmr::__bytes_to_str(&BYTES);
        STR
    }};
}

/// Concatenates constants into a `&'static str` at compile time.
#[macro_export]
macro_rules! concatcp {
    ($($arg:expr),* $(,)?) => {{
        // (Rust 1.63 cannot import `$crate` under another name.)
        use ::oldest_runtime as __qx_osRcTFl4A;
        $crate::__concatcp_impl!($(($arg)),*)
    }};
}

/// Formats constants into a `&'static str` at compile time.
#[macro_export]
macro_rules! formatcp {
    ($fmt:expr $(, $($args:tt)*)?) => {{
        // (Rust 1.63 cannot import `$crate` under another name.)
        use ::oldest_runtime as __qx_osRcTFl4A;
        $crate::__forward_args!([$crate::__formatcp_impl] [($fmt)] $(, $($args)*)?)
    }};
}

/// Wraps each argument in parentheses, as the macros expect them.
#[doc(hidden)]
#[macro_export]
macro_rules! __forward_args {
    ([$($mac:tt)*] [$($done:tt)*] $(,)?) => {
        $($mac)*!($($done)*)
    };
    ([$($mac:tt)*] [$($done:tt)*] , $name:ident = $value:expr $(, $($rest:tt)*)?) => {
        $crate::__forward_args!([$($mac)*] [$($done)* , ($name = ($value))] $(, $($rest)*)?)
    };
    ([$($mac:tt)*] [$($done:tt)*] , $value:expr $(, $($rest:tt)*)?) => {
        $crate::__forward_args!([$($mac)*] [$($done)* , (($value))] $(, $($rest)*)?)
    };
}
