//! The wire format as the Rust side sees it: the record layouts, the ops and
//! hints, the call's out-parameter and the two `extern "C"` functions. The
//! format is described once, in `src/wire/wire.hpp`, and the call in
//! `src/entry/entry.hpp`; everything here mirrors them, and the layouts are
//! checked against them at compile time.

use std::mem::size_of;

use super::host::QuilletHost;

pub(super) const WIRE_MAGIC: u32 = 0x514c_5431;
pub(super) const WIRE_VERSION: u16 = 2;

pub(super) const OP_GROUP_OPEN: u8 = 1;
pub(super) const OP_GROUP_CLOSE: u8 = 2;
pub(super) const OP_IDENT: u8 = 3;
pub(super) const OP_PUNCT: u8 = 4;
pub(super) const OP_LITERAL: u8 = 5;
pub(super) const OP_SHOWN_TOKEN: u8 = 6;
pub(super) const OP_INPUT_TREE: u8 = 7;
pub(super) const OP_RESPANNED_TOKEN: u8 = 8;

/// Literal hints (`arg0` of an answer's literal record).
pub(super) const LITERAL_PLAIN_STRING: u8 = 1;
pub(super) const LITERAL_INTEGER: u8 = 2;
/// The integer suffixes by number, as `kIntegerSuffixes` in wire.hpp.
pub(super) const INTEGER_SUFFIXES: [&str; 13] = [
    "", "usize", "u8", "u16", "u32", "u64", "u128", "isize", "i8", "i16", "i32", "i64", "i128",
];

pub(super) const STATUS_OK: u32 = 0;
pub(super) const STATUS_ABORT: u32 = 1;
pub(super) const STATUS_INTERNAL_ERROR: u32 = 2;

// Records lie at any byte offset, so the record and the shown-token fields
// are packed structs (alignment 1): one is read or written as a whole with a
// single copy, which unoptimised code does in a few instructions where
// field-by-field byte assembly takes dozens.
#[derive(Clone, Copy)]
#[repr(C, packed)]
pub(super) struct WireHeader {
    pub(super) magic: u32,
    pub(super) version: u16,
    pub(super) reserved: u16,
}

#[derive(Clone, Copy)]
#[repr(C, packed)]
pub(super) struct WireRecord {
    pub(super) op: u8,
    pub(super) arg0: u8,
    pub(super) arg1: u8,
    pub(super) reserved: u8,
    pub(super) span: u32,
    pub(super) len: u32,
}

#[derive(Clone, Copy)]
#[repr(C, packed)]
pub(super) struct WireShownToken {
    pub(super) handle: u32,
    pub(super) offset: u32,
    pub(super) length: u32,
}

/// The out-parameter of `quillet_expand`. When `owned` is 1, `data`
/// is a block of `capacity` bytes from the host's `alloc`, of which the
/// first `len` hold the result.
#[repr(C)]
pub(super) struct Expansion {
    pub(super) status: u32,
    pub(super) owned: u32,
    pub(super) data: *mut u8,
    pub(super) len: usize,
    pub(super) capacity: usize,
}

// The core is linked into the proc macro, whose build script builds it and
// hands its objects to the linker, after every crate (so after this one,
// which does not wait for the core). This crate's own unit tests never call
// the core, and are linked without it.
extern "C" {
    pub(super) fn quillet_expand(
        host: *const QuilletHost,
        macro_id: u32,
        input: *const u8,
        input_len: usize,
        span_count: u32,
        out: *mut Expansion,
    );
    pub(super) fn quillet_free_expansion(host: *const QuilletHost, expansion: *mut Expansion);
}

// The sizes below are computed once the layouts are checked against
// wire.hpp, at compile time. Every field of a test value holds a marker made
// of its own byte numbers (byte i of the struct should read i + 1), and the
// value's bytes are read back: each marker lands where wire.hpp puts its
// field exactly when the offsets agree. The out-parameter and the host are
// checked below and in `host.rs`, and every layout again, through field
// addresses, by the tests.

/// Whether byte `i` of `bytes[from..to]` is `first + i`.
const fn numbered(bytes: &[u8], from: usize, to: usize, first: u8) -> bool {
    let mut i = from;
    while i < to {
        if bytes[i] != first + (i - from) as u8 {
            return false;
        }
        i += 1;
    }
    true
}

pub(super) const HEADER_SIZE: usize = {
    let header = WireHeader {
        magic: u32::from_ne_bytes([1, 2, 3, 4]),
        version: u16::from_ne_bytes([5, 6]),
        reserved: u16::from_ne_bytes([7, 8]),
    };
    // SAFETY: a packed struct of integers has no padding; the sizes agree.
    let bytes: [u8; size_of::<WireHeader>()] = unsafe { std::mem::transmute(header) };
    assert!(
        bytes.len() == 8 && numbered(&bytes, 0, 8, 1),
        "WireHeader's fields are not where wire.hpp puts them"
    );
    bytes.len()
};

pub(super) const RECORD_SIZE: usize = {
    let record = WireRecord {
        op: 1,
        arg0: 2,
        arg1: 3,
        reserved: 4,
        span: u32::from_ne_bytes([5, 6, 7, 8]),
        len: u32::from_ne_bytes([9, 10, 11, 12]),
    };
    // SAFETY: a packed struct of integers has no padding; the sizes agree.
    let bytes: [u8; size_of::<WireRecord>()] = unsafe { std::mem::transmute(record) };
    assert!(
        bytes.len() == 12 && numbered(&bytes, 0, 12, 1) && bytes[ARG0_OFFSET] == 2,
        "WireRecord's fields are not where wire.hpp puts them"
    );
    bytes.len()
};

pub(super) const SHOWN_TOKEN_SIZE: usize = {
    let shown = WireShownToken {
        handle: u32::from_ne_bytes([1, 2, 3, 4]),
        offset: u32::from_ne_bytes([5, 6, 7, 8]),
        length: u32::from_ne_bytes([9, 10, 11, 12]),
    };
    // SAFETY: a packed struct of integers has no padding; the sizes agree.
    let bytes: [u8; size_of::<WireShownToken>()] = unsafe { std::mem::transmute(shown) };
    assert!(
        bytes.len() == 12 && numbered(&bytes, 0, 12, 1),
        "WireShownToken's fields are not where wire.hpp puts them"
    );
    bytes.len()
};

// The out-parameter: two u32s, then three pointer-sized fields, as
// Expansion. The pointer is null (its bytes zeros); the two sizes
// hold the byte numbers that follow it.
const _: () = {
    const WORD: usize = size_of::<usize>();
    let mut len = [0u8; WORD];
    let mut capacity = [0u8; WORD];
    let mut i = 0;
    while i < WORD {
        len[i] = (9 + WORD + i) as u8;
        capacity[i] = (9 + 2 * WORD + i) as u8;
        i += 1;
    }
    let expansion = Expansion {
        status: u32::from_ne_bytes([1, 2, 3, 4]),
        owned: u32::from_ne_bytes([5, 6, 7, 8]),
        data: std::ptr::null_mut(),
        len: usize::from_ne_bytes(len),
        capacity: usize::from_ne_bytes(capacity),
    };
    assert!(
        size_of::<Expansion>() == 8 + 3 * WORD && size_of::<*mut u8>() == WORD,
        "Expansion is not the size of Expansion in entry.hpp"
    );
    // SAFETY: the fields fill the struct with no padding (its size is theirs,
    // checked above), and a null pointer's bytes are plain zeros.
    let bytes: [u8; size_of::<Expansion>()] = unsafe { std::mem::transmute(expansion) };
    let mut null = true;
    let mut i = 8;
    while i < 8 + WORD {
        null = null && bytes[i] == 0;
        i += 1;
    }
    assert!(
        numbered(&bytes, 0, 8, 1)
            && null
            && numbered(&bytes, 8 + WORD, 8 + 3 * WORD, 9 + WORD as u8),
        "Expansion's fields are not where Expansion's lie in entry.hpp"
    );
};

/// Where a record's fields lie in its bytes (checked with the layout above
/// and in the tests).
pub(super) const ARG0_OFFSET: usize = 1;
#[cfg(test)]
pub(super) const OP_OFFSET: usize = 0;
#[cfg(test)]
pub(super) const ARG1_OFFSET: usize = 2;
#[cfg(test)]
pub(super) const SPAN_OFFSET: usize = 4;
#[cfg(test)]
pub(super) const LEN_OFFSET: usize = 8;

/// A wire buffer holding the header alone, with room for a typical input.
/// Inlined into the encoder, as it was written there.
#[inline(always)]
pub(super) fn start_buffer() -> Vec<u8> {
    let mut buf: Vec<u8> = Vec::with_capacity(1024);
    let header = WireHeader {
        magic: WIRE_MAGIC,
        version: WIRE_VERSION,
        reserved: 0,
    };
    // SAFETY: the buffer has room for the header, which has alignment 1,
    // and its bytes are written before the length covers them.
    unsafe {
        *(buf.as_mut_ptr() as *mut WireHeader) = header;
        buf.set_len(HEADER_SIZE);
    }
    buf
}

/// Whether an answer starts with the header of this wire version.
pub(super) fn header_fits(bytes: &[u8]) -> bool {
    if bytes.len() < HEADER_SIZE {
        return false;
    }
    // SAFETY: HEADER_SIZE bytes lie at the start (checked above), and a
    // WireHeader has alignment 1 and every bit pattern is one.
    let header = unsafe { *(bytes.as_ptr() as *const WireHeader) };
    header.magic == WIRE_MAGIC && header.version == WIRE_VERSION
}

/// Appends a record with no text. The one writer of records: the encoder's
/// calls share its code.
pub(super) fn put_record(buf: &mut Vec<u8>, op: u8, arg0: u8, arg1: u8, span: u32) {
    let record = WireRecord {
        op,
        arg0,
        arg1,
        reserved: 0,
        span,
        len: 0,
    };
    buf.reserve(RECORD_SIZE);
    let len = buf.len();
    // SAFETY: `reserve` made room for RECORD_SIZE more bytes past `len`; a
    // WireRecord has alignment 1, so it can be stored at any byte; the bytes
    // are written before the length covers them.
    unsafe {
        *(buf.as_mut_ptr().wrapping_add(len) as *mut WireRecord) = record;
        buf.set_len(len.wrapping_add(RECORD_SIZE));
    }
}

/// Sets the text length of the record at `at` to the bytes written after it.
pub(super) fn set_text_len(buf: &mut [u8], at: usize) {
    let len = (buf.len() - at - RECORD_SIZE) as u32;
    assert!(at + RECORD_SIZE <= buf.len());
    // SAFETY: a whole record lies at `at` (checked above); the field is
    // written in place through the pointer, unaligned as packed fields are.
    unsafe { (*(buf.as_mut_ptr().wrapping_add(at) as *mut WireRecord)).len = len };
}

/// The record at `pos`, which the caller checked lies inside `bytes`.
///
/// # Safety
/// `pos + RECORD_SIZE <= bytes.len()`.
#[inline(always)]
pub(super) unsafe fn record_at(bytes: &[u8], pos: usize) -> WireRecord {
    // SAFETY: the caller checked that RECORD_SIZE bytes lie at `pos`; a
    // WireRecord has alignment 1 and every bit pattern is one. (The body of
    // an unsafe fn is an unsafe block: Rust 1.63 warns of one inside.)
    *(bytes.as_ptr().wrapping_add(pos) as *const WireRecord)
}

/// The `u32` at `pos` (a re-spanned token's handle), which the caller
/// checked lies inside `bytes`.
///
/// # Safety
/// `pos + 4 <= bytes.len()`.
#[inline(always)]
pub(super) unsafe fn u32_at(bytes: &[u8], pos: usize) -> u32 {
    // SAFETY: the caller checked that 4 bytes lie at `pos`; an unaligned
    // read takes them where they are.
    std::ptr::read_unaligned(bytes.as_ptr().wrapping_add(pos) as *const u32)
}

/// The shown-token fields at `pos`, which the caller checked lie inside
/// `bytes`.
///
/// # Safety
/// `pos + SHOWN_TOKEN_SIZE <= bytes.len()`.
pub(super) unsafe fn shown_token_at(bytes: &[u8], pos: usize) -> WireShownToken {
    // SAFETY: the caller checked that SHOWN_TOKEN_SIZE bytes lie at `pos`; a
    // WireShownToken has alignment 1 and every bit pattern is one.
    *(bytes.as_ptr().wrapping_add(pos) as *const WireShownToken)
}

#[cfg(test)]
mod tests {
    use super::*;
    use std::mem::MaybeUninit;
    use std::ptr::addr_of;

    /// The byte offset of a field, from the addresses of a value and of the
    /// field (`addr_of!` makes no reference, so packed fields are fine).
    macro_rules! offset {
        ($type:ty, $field:ident) => {{
            let value = MaybeUninit::<$type>::uninit();
            let base = value.as_ptr();
            // SAFETY: the place is only named to take its address; nothing is
            // read from the uninitialised value.
            let field = unsafe { addr_of!((*base).$field) };
            field as usize - base as usize
        }};
    }

    #[test]
    fn layouts_match_the_cpp_side() {
        let word = size_of::<usize>();
        let cases: [(&str, usize, usize); 17] = [
            ("WireHeader.magic", offset!(WireHeader, magic), 0),
            ("WireHeader.version", offset!(WireHeader, version), 4),
            ("WireHeader.reserved", offset!(WireHeader, reserved), 6),
            ("WireRecord.op", offset!(WireRecord, op), OP_OFFSET),
            ("WireRecord.arg0", offset!(WireRecord, arg0), ARG0_OFFSET),
            ("WireRecord.arg1", offset!(WireRecord, arg1), ARG1_OFFSET),
            ("WireRecord.reserved", offset!(WireRecord, reserved), 3),
            ("WireRecord.span", offset!(WireRecord, span), SPAN_OFFSET),
            ("WireRecord.len", offset!(WireRecord, len), LEN_OFFSET),
            ("WireShownToken.handle", offset!(WireShownToken, handle), 0),
            ("WireShownToken.offset", offset!(WireShownToken, offset), 4),
            ("WireShownToken.length", offset!(WireShownToken, length), 8),
            ("Expansion.status", offset!(Expansion, status), 0),
            ("Expansion.owned", offset!(Expansion, owned), 4),
            ("Expansion.data", offset!(Expansion, data), 8),
            ("Expansion.len", offset!(Expansion, len), 8 + word),
            (
                "Expansion.capacity",
                offset!(Expansion, capacity),
                8 + 2 * word,
            ),
        ];
        for (field, got, want) in cases {
            assert_eq!(got, want, "{field}");
        }
        assert_eq!(
            [
                HEADER_SIZE,
                RECORD_SIZE,
                SHOWN_TOKEN_SIZE,
                size_of::<Expansion>()
            ],
            [8, 12, 12, 8 + 3 * word]
        );
    }

    #[test]
    fn records_round_trip_through_their_bytes() {
        let mut buf = start_buffer();
        assert!(header_fits(&buf));
        assert_eq!(&buf[..4], &WIRE_MAGIC.to_ne_bytes());
        assert_eq!(&buf[4..6], &WIRE_VERSION.to_ne_bytes());
        put_record(&mut buf, OP_PUNCT, b'+', 1, 0x0102_0304);
        let at = buf.len();
        put_record(&mut buf, OP_IDENT, 1, 0, 7);
        buf.extend_from_slice(b"name");
        set_text_len(&mut buf, at);
        assert_eq!(buf.len(), HEADER_SIZE + 2 * RECORD_SIZE + 4);
        let first = &buf[HEADER_SIZE..HEADER_SIZE + RECORD_SIZE];
        assert_eq!(
            (first[OP_OFFSET], first[ARG0_OFFSET], first[ARG1_OFFSET]),
            (OP_PUNCT, b'+', 1)
        );
        assert_eq!(
            &first[SPAN_OFFSET..SPAN_OFFSET + 4],
            &0x0102_0304u32.to_ne_bytes()
        );
        // SAFETY: a whole record lies at `at`.
        let second = unsafe { record_at(&buf, at) };
        let (op, arg0, span, len) = (second.op, second.arg0, second.span, second.len);
        assert_eq!((op, arg0, span, len), (OP_IDENT, 1, 7, 4));
    }
}
