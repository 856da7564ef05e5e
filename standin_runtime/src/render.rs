//! Rendering of the supported values, shared by the constant-argument path and the formatter path.

use crate::escape_table::needs_unicode_escape;
use crate::fmt::{Error, Formatter};
use crate::pmr::{FormattingFlags, NumberFormatting};
use crate::Result;

/// An integer as the bits of its type (zero above the type's width) and its signedness.
#[derive(Copy, Clone)]
pub(crate) struct IntBits {
    bits: u128,
    signed: bool,
    width: u32,
}

/// One value of a supported type.
#[derive(Copy, Clone)]
pub(crate) enum Value<'a> {
    Str(&'a str),
    Int(IntBits),
    Bool(bool),
    Char(char),
}

/// The integer types, with what rendering needs to know of them.
///
/// Sealed: only the primitive integers implement it.
pub trait Integer: Copy + sealed::Sealed {
    #[doc(hidden)]
    const SIGNED: bool;
}

mod sealed {
    pub trait Sealed {}
}

macro_rules! integers {
    ($($signed:literal => $($ty:ty),*;)*) => {$($(
        impl sealed::Sealed for $ty {}
        impl Integer for $ty {
            const SIGNED: bool = $signed;
        }
    )*)*};
}

integers! {
    false => u8, u16, u32, u64, u128, usize;
    true => i8, i16, i32, i64, i128, isize;
}

/// The bits of any integer, read through its in-memory bytes so that one generic function serves
/// every integer type (and so an unsuffixed literal may still pick its type by fallback).
pub(crate) const fn int_bits<T: Integer>(value: T) -> IntBits {
    #[repr(C)]
    union Bytes<T: Copy> {
        value: T,
        raw: [u8; 16],
    }
    let size = core::mem::size_of::<T>();
    let mut bytes = Bytes { raw: [0; 16] };
    bytes.value = value;
    // SAFETY: all 16 bytes are initialised (zeroed, then the first `size` overwritten by an
    // integer, which has no padding), and any byte pattern is a valid `[u8; 16]`.
    let raw = unsafe { bytes.raw };
    let mut bits = 0u128;
    let mut i = 0;
    while i < size {
        let byte = if cfg!(target_endian = "little") {
            raw[i]
        } else {
            raw[size - 1 - i]
        };
        bits |= (byte as u128) << (8 * i);
        i += 1;
    }
    IntBits {
        bits,
        signed: T::SIGNED,
        width: (size * 8) as u32,
    }
}

/// Renders `value` through `f` with `f`'s flags; in a writing formatter, the whole rendering is
/// written or, when it does not fit, nothing.
pub(crate) const fn write_value(value: Value<'_>, debug: bool, f: &mut Formatter<'_>) -> Result {
    if !f.is_measuring() {
        let mut needed = 0usize;
        let mut counter = Formatter::__measuring(&mut needed);
        if let Err(e) = emit(value, debug, f.flags(), &mut counter) {
            return Err(e);
        }
        if !f.has_room(needed) {
            return Err(Error::NotEnoughSpace);
        }
    }
    emit(value, debug, f.flags(), f)
}

const fn emit(
    value: Value<'_>,
    debug: bool,
    flags: FormattingFlags,
    f: &mut Formatter<'_>,
) -> Result {
    match value {
        Value::Str(s) if debug => emit_debug_str(s, f),
        Value::Str(s) => f.write_str(s),
        Value::Int(n) => emit_int(n, debug, flags, f),
        Value::Bool(b) => f.write_str(if b { "true" } else { "false" }),
        Value::Char(c) if debug => {
            crate::try_!(f.write_str("'"));
            crate::try_!(emit_escaped_char(c, false, f));
            f.write_str("'")
        }
        Value::Char(c) => f.write_char(c),
    }
}

/// Longest rendering: 128 binary digits and a `0b` prefix.
const INT_BUF: usize = 130;

const fn emit_int(
    n: IntBits,
    debug: bool,
    flags: FormattingFlags,
    f: &mut Formatter<'_>,
) -> Result {
    let mask = if n.width >= 128 {
        u128::MAX
    } else {
        (1u128 << n.width) - 1
    };
    let number = if debug {
        flags.number_formatting()
    } else {
        NumberFormatting::Decimal
    };
    let (radix, digits, prefix): (u128, &[u8; 16], &[u8]) = match number {
        NumberFormatting::Decimal => (10, b"0123456789abcdef", b""),
        NumberFormatting::Hexadecimal => (16, b"0123456789ABCDEF", b"0x"),
        NumberFormatting::LowerHexadecimal => (16, b"0123456789abcdef", b"0x"),
        NumberFormatting::Binary => (2, b"0123456789abcdef", b"0b"),
    };
    let negative = radix == 10 && n.signed && (n.bits >> (n.width - 1)) & 1 == 1;
    let mut rest = if negative {
        n.bits.wrapping_neg() & mask
    } else {
        n.bits
    };

    let mut buf = [0u8; INT_BUF];
    let mut start = INT_BUF;
    loop {
        start -= 1;
        buf[start] = digits[(rest % radix) as usize];
        rest /= radix;
        if rest == 0 {
            break;
        }
    }
    if flags.is_alternate() && !prefix.is_empty() {
        start -= 2;
        buf[start] = prefix[0];
        buf[start + 1] = prefix[1];
    }
    if negative {
        start -= 1;
        buf[start] = b'-';
    }
    f.write_utf8(buf.split_at(start).1)
}

const fn emit_debug_str(s: &str, f: &mut Formatter<'_>) -> Result {
    crate::try_!(f.write_str("\""));
    let bytes = s.as_bytes();
    let mut i = 0;
    while i < bytes.len() {
        let (c, len) = decode_utf8(bytes, i);
        crate::try_!(emit_escaped_char(c, true, f));
        i += len;
    }
    f.write_str("\"")
}

/// Writes `c` as it appears inside a debug-rendered string (`in_str`) or char literal.
const fn emit_escaped_char(c: char, in_str: bool, f: &mut Formatter<'_>) -> Result {
    match c {
        '\0' => f.write_str("\\0"),
        '\t' => f.write_str("\\t"),
        '\r' => f.write_str("\\r"),
        '\n' => f.write_str("\\n"),
        '\\' => f.write_str("\\\\"),
        '"' if in_str => f.write_str("\\\""),
        '\'' if !in_str => f.write_str("\\'"),
        _ if needs_unicode_escape(c as u32) => emit_unicode_escape(c as u32, f),
        _ => f.write_char(c),
    }
}

/// `\u{..}` with lowercase hex digits and no leading zeros.
const fn emit_unicode_escape(cp: u32, f: &mut Formatter<'_>) -> Result {
    let mut buf = *b"\\u{000000}";
    let mut end = 3;
    let mut shift = 20i32;
    let mut started = false;
    while shift >= 0 {
        let digit = ((cp >> shift) & 0xf) as usize;
        if digit != 0 || started || shift == 0 {
            started = true;
            buf[end] = b"0123456789abcdef"[digit];
            end += 1;
        }
        shift -= 4;
    }
    buf[end] = b'}';
    f.write_utf8(buf.split_at(end + 1).0)
}

/// The UTF-8 bytes of `c` and how many of them are used.
pub(crate) const fn encode_utf8(c: char) -> ([u8; 4], usize) {
    let cp = c as u32;
    if cp < 0x80 {
        ([cp as u8, 0, 0, 0], 1)
    } else if cp < 0x800 {
        ([0xC0 | (cp >> 6) as u8, 0x80 | (cp & 0x3F) as u8, 0, 0], 2)
    } else if cp < 0x10000 {
        (
            [
                0xE0 | (cp >> 12) as u8,
                0x80 | ((cp >> 6) & 0x3F) as u8,
                0x80 | (cp & 0x3F) as u8,
                0,
            ],
            3,
        )
    } else {
        (
            [
                0xF0 | (cp >> 18) as u8,
                0x80 | ((cp >> 12) & 0x3F) as u8,
                0x80 | ((cp >> 6) & 0x3F) as u8,
                0x80 | (cp & 0x3F) as u8,
            ],
            4,
        )
    }
}

/// The character that starts at byte `i` of valid UTF-8 text, and its length in bytes.
const fn decode_utf8(bytes: &[u8], i: usize) -> (char, usize) {
    let b0 = bytes[i] as u32;
    let (len, mut cp) = if b0 < 0x80 {
        (1, b0)
    } else if b0 < 0xE0 {
        (2, b0 & 0x1F)
    } else if b0 < 0xF0 {
        (3, b0 & 0x0F)
    } else {
        (4, b0 & 0x07)
    };
    let mut k = 1;
    while k < len {
        cp = (cp << 6) | (bytes[i + k] as u32 & 0x3F);
        k += 1;
    }
    match char::from_u32(cp) {
        Some(c) => (c, len),
        None => panic!("text is valid UTF-8"),
    }
}
