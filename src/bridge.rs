//! The compiler side of the host bridge: the compiler's tokens go into one
//! wire buffer, one `extern "C"` call runs the C++ core on it, and the answer
//! comes back as the compiler's tokens. The wire format is described once,
//! in `src/bridge/wire.hpp`; the constants below mirror it and are checked
//! against the same layout at compile time.
//!
//! The core is freestanding: it has no allocator and no way to report a
//! fault of its own, so the call hands it a [`QuilletHost`] whose callbacks
//! take memory from Rust's global allocator and turn an internal fault (a
//! broken contract inside the core, or memory exhausted) into a message on
//! stderr and an abort. The answer's buffer is one of those blocks; it goes
//! back through `quillet_bridge_free` with the same host.
//!
//! This code runs unoptimised inside rustc (every call, overflow check and
//! move is real code there), so each token costs as little as possible: one
//! record write on the way in; on the way out one record read, its tree made
//! and handed straight to the stream the compiler builds, with no list of
//! our own between; and the heavy lifting (UTF-8 checks, formatting) is left
//! to std, which is always optimised. The few helpers of the per-token paths
//! are `#[inline(always)]`, which holds even unoptimised.

use std::alloc::Layout;
use std::ffi::c_void;
use std::fmt;
use std::mem::{offset_of, size_of};
use std::panic::{self, AssertUnwindSafe};

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// The core's macros, numbered as `quillet::MacroId` in `src/lib.hpp`.
#[derive(Clone, Copy)]
#[repr(u32)]
pub(crate) enum MacroId {
    ConcatcpImpl = 0,
    FormatcpImpl = 1,
    FormatcImpl = 2,
    FormatcIfImpl = 3,
    FormatcpIfImpl = 4,
    WritecImpl = 5,
    RespanTo = 6,
}

const WIRE_MAGIC: u32 = 0x514c_5431;
const WIRE_VERSION: u16 = 2;

const OP_GROUP_OPEN: u8 = 1;
const OP_GROUP_CLOSE: u8 = 2;
const OP_IDENT: u8 = 3;
const OP_PUNCT: u8 = 4;
const OP_LITERAL: u8 = 5;
const OP_SHOWN_STRING: u8 = 6;
const OP_INPUT_TREE: u8 = 7;

const LITERAL_PLAIN_STRING: u8 = 1;
const LITERAL_INTEGER: u8 = 2;
/// The integer suffixes by number, as `kIntegerSuffixes` in wire.hpp.
const INTEGER_SUFFIXES: [&str; 13] = [
    "", "usize", "u8", "u16", "u32", "u64", "u128", "isize", "i8", "i16", "i32", "i64", "i128",
];

const STATUS_OK: u32 = 0;
const STATUS_ABORT: u32 = 1;
const STATUS_INTERNAL_ERROR: u32 = 2;

// The wire layouts. Records lie at any byte offset, so the record and the
// shown-token fields are packed structs (alignment 1): one is read or
// written as a whole with a single copy, which unoptimised code does in a
// few instructions where field-by-field byte assembly takes dozens. The
// offsets are checked against the C++ side's below.
#[derive(Clone, Copy)]
#[repr(C, packed)]
struct WireHeader {
    magic: u32,
    version: u16,
    reserved: u16,
}

#[derive(Clone, Copy)]
#[repr(C, packed)]
struct WireRecord {
    op: u8,
    arg0: u8,
    arg1: u8,
    reserved: u8,
    span: u32,
    len: u32,
}

#[derive(Clone, Copy)]
#[repr(C, packed)]
struct WireShown {
    handle: u32,
    offset: u32,
    length: u32,
}

/// The out-parameter of `quillet_bridge_expand`. When `owned` is 1, `data`
/// is a block of `capacity` bytes from the host's `alloc`, of which the
/// first `len` hold the result.
#[repr(C)]
struct Expansion {
    status: u32,
    owned: u32,
    data: *mut u8,
    len: usize,
    capacity: usize,
}

/// The host hooks the core runs on, as `QuilletHost` in `src/tt/base.hpp`:
/// where its memory comes from and where an internal fault goes.
#[repr(C)]
struct QuilletHost {
    ctx: *mut c_void,
    /// `size` bytes aligned to 16, or null when memory is exhausted.
    alloc: extern "C" fn(ctx: *mut c_void, size: usize) -> *mut c_void,
    /// Hands back a block from `alloc` with the size it was asked for.
    release: extern "C" fn(ctx: *mut c_void, block: *mut c_void, size: usize),
    /// Reports an internal fault; does not return.
    fatal: extern "C" fn(ctx: *mut c_void, message: *const u8, len: usize),
    /// Joins two span handles; none here, since the compiler's spans do not
    /// join (null on the C side).
    join: Option<extern "C" fn(ctx: *mut c_void, a: u32, b: u32) -> u32>,
    /// Grows or shrinks a block from `alloc`, moving it if need be; null
    /// leaves it as it was. The answer grows this way.
    resize: Option<
        extern "C" fn(ctx: *mut c_void, block: *mut c_void, old: usize, new: usize) -> *mut c_void,
    >,
}

/// The alignment the core's allocations need.
const HOST_ALIGN: usize = 16;

/// The layout of a host block of `size` bytes (a zero-sized request takes
/// one byte, so that every block is a real allocation), or None for a size
/// no layout can take. Written out rather than through
/// `Layout::from_size_align`, whose checks for any alignment are several
/// calls unoptimised, on every allocation of the core.
fn host_layout(size: usize) -> Option<Layout> {
    if size > isize::MAX as usize - (HOST_ALIGN - 1) {
        return None;
    }
    let size = if size == 0 { 1 } else { size };
    // SAFETY: the alignment is a power of two, and the size rounded up to
    // it does not exceed isize::MAX (checked above).
    Some(unsafe { Layout::from_size_align_unchecked(size, HOST_ALIGN) })
}

extern "C" fn host_alloc(_: *mut c_void, size: usize) -> *mut c_void {
    match host_layout(size) {
        // SAFETY: the layout has a non-zero size.
        Some(layout) => unsafe { std::alloc::alloc(layout).cast() },
        None => std::ptr::null_mut(),
    }
}

extern "C" fn host_release(_: *mut c_void, block: *mut c_void, size: usize) {
    if block.is_null() {
        return;
    }
    if let Some(layout) = host_layout(size) {
        // SAFETY: the core hands back a block from `host_alloc` with the size
        // it asked for, so this is the layout it was allocated with.
        unsafe { std::alloc::dealloc(block.cast(), layout) };
    }
}

extern "C" fn host_resize(
    _: *mut c_void,
    block: *mut c_void,
    old: usize,
    new: usize,
) -> *mut c_void {
    match (host_layout(old), host_layout(new)) {
        // SAFETY: `block` came from `host_alloc` with `old` bytes, so `old`'s
        // layout is the one it was allocated with; the new size is non-zero
        // and, being a valid layout's, does not overflow when rounded up.
        (Some(layout), Some(_)) if !block.is_null() => unsafe {
            std::alloc::realloc(block.cast(), layout, new.max(1)).cast()
        },
        _ => std::ptr::null_mut(),
    }
}

/// Writes the message and aborts: an `extern "C"` function must never
/// unwind. The line goes out through the standard library's own
/// (precompiled) printing, so the shim compiles none of `io`'s error
/// handling for it; should stderr itself fail, that printing panics, which
/// cannot unwind out of this function either and aborts the same way.
extern "C" fn host_fatal(_: *mut c_void, message: *const u8, len: usize) {
    let text: &[u8] = if message.is_null() {
        &[]
    } else {
        // SAFETY: the core passes `len` readable bytes at `message`.
        unsafe { std::slice::from_raw_parts(message, len) }
    };
    eprintln!(
        "quillet_proc_macros internal fault: {}",
        String::from_utf8_lossy(text)
    );
    std::process::abort();
}

/// The one host every call uses: it holds no state.
static HOST: QuilletHost = QuilletHost {
    ctx: std::ptr::null_mut(),
    alloc: host_alloc,
    release: host_release,
    fatal: host_fatal,
    join: None,
    resize: Some(host_resize),
};

// SAFETY: the host holds no state (a null context and plain functions), so
// sharing it between threads shares nothing.
unsafe impl Sync for QuilletHost {}

const HEADER_LEN: usize = size_of::<WireHeader>();
const RECORD_LEN: usize = size_of::<WireRecord>();
const SHOWN_LEN: usize = size_of::<WireShown>();
const R_OP: usize = offset_of!(WireRecord, op);
const R_ARG0: usize = offset_of!(WireRecord, arg0);
const R_ARG1: usize = offset_of!(WireRecord, arg1);
const R_SPAN: usize = offset_of!(WireRecord, span);
const R_LEN: usize = offset_of!(WireRecord, len);

const _: () = assert!(
    HEADER_LEN == 8
        && offset_of!(WireHeader, version) == 4
        && offset_of!(WireHeader, reserved) == 6
);
const _: () = assert!(
    RECORD_LEN == 12 && R_OP == 0 && R_ARG0 == 1 && R_ARG1 == 2 && R_SPAN == 4 && R_LEN == 8
);
const _: () = assert!(
    SHOWN_LEN == 12
        && offset_of!(WireShown, handle) == 0
        && offset_of!(WireShown, offset) == 4
        && offset_of!(WireShown, length) == 8
);
const _: () = assert!(
    size_of::<Expansion>() == 8 + 3 * size_of::<usize>()
        && offset_of!(Expansion, owned) == 4
        && offset_of!(Expansion, data) == 8
        && offset_of!(Expansion, len) == 8 + size_of::<usize>()
        && offset_of!(Expansion, capacity) == 8 + 2 * size_of::<usize>()
);
const _: () = assert!(
    size_of::<QuilletHost>() == 6 * size_of::<usize>()
        && offset_of!(QuilletHost, alloc) == size_of::<usize>()
        && offset_of!(QuilletHost, release) == 2 * size_of::<usize>()
        && offset_of!(QuilletHost, fatal) == 3 * size_of::<usize>()
        && offset_of!(QuilletHost, join) == 4 * size_of::<usize>()
        && offset_of!(QuilletHost, resize) == 5 * size_of::<usize>()
);
const _: () = assert!(
    OP_GROUP_OPEN == 1
        && OP_GROUP_CLOSE == 2
        && OP_IDENT == 3
        && OP_PUNCT == 4
        && OP_LITERAL == 5
        && OP_SHOWN_STRING == 6
        && OP_INPUT_TREE == 7
        && MacroId::RespanTo as u32 == 6
);

extern "C" {
    fn quillet_bridge_expand(
        host: *const QuilletHost,
        macro_id: u32,
        input: *const u8,
        input_len: usize,
        span_count: u32,
        out: *mut Expansion,
    );
    fn quillet_bridge_free(host: *const QuilletHost, expansion: *mut Expansion);
}

/// The input as sent: the wire buffer, and the span and the tree of every
/// handle (the answer can name an input tree to give back unchanged, or a
/// group to show in a message). Handles 0 and 1 hold no input tree.
struct Input {
    buf: Vec<u8>,
    handles: Vec<(Span, Option<TokenTree>)>,
}

/// Runs one macro of the core on `input`.
pub(crate) fn expand(id: MacroId, input: TokenStream) -> TokenStream {
    let input = encode(input);
    let span_count = input.handles.len();
    if input.buf.len() > u32::MAX as usize || span_count > u32::MAX as usize {
        return internal_error("the macro input is too large for the core");
    }
    let mut out = Expansion {
        status: u32::MAX,
        owned: 0,
        data: std::ptr::null_mut(),
        len: 0,
        capacity: 0,
    };
    // SAFETY: the host lives for the whole program, the buffer is valid for
    // its length during the call, and `out` is a valid, writable Expansion;
    // the call never unwinds (a fault aborts in `host_fatal`).
    unsafe {
        quillet_bridge_expand(
            &HOST,
            id as u32,
            input.buf.as_ptr(),
            input.buf.len(),
            span_count as u32,
            &mut out,
        );
    }
    let bytes: &[u8] = if out.data.is_null() || out.len == 0 {
        &[]
    } else {
        // SAFETY: the core filled data/len with a buffer it keeps alive until
        // quillet_bridge_free below.
        unsafe { std::slice::from_raw_parts(out.data, out.len) }
    };
    let result = if out.status == STATUS_OK {
        Ok(rebuild_guarded(bytes, &input))
    } else {
        not_ok(out.status, bytes)
    };
    // SAFETY: `out` holds what the core put there, released exactly once
    // through the host it came from.
    unsafe { quillet_bridge_free(&HOST, &mut out) };
    match result {
        Ok(tokens) => tokens,
        Err(message) => abort_expansion(message),
    }
}

/// What an answer that is not a stream stands for: the message of an
/// aborted expansion, or an internal fault's compile error.
#[cold]
#[inline(never)]
fn not_ok(status: u32, bytes: &[u8]) -> Result<TokenStream, String> {
    match status {
        STATUS_ABORT => Err(String::from_utf8_lossy(bytes).into_owned()),
        STATUS_INTERNAL_ERROR => Ok(internal_error(&String::from_utf8_lossy(bytes))),
        _ => Ok(internal_error("the core returned an unknown status")),
    }
}

/// Ends an aborted expansion with its message (the compiler shows a proc
/// macro's panic message at the call).
#[cold]
#[inline(never)]
fn abort_expansion(message: String) -> ! {
    panic!("{}", message)
}

/// Appends a record with no text. The one writer of records: the encoder's
/// calls share its code.
fn put_record(buf: &mut Vec<u8>, op: u8, arg0: u8, arg1: u8, span: u32) {
    let record = WireRecord {
        op,
        arg0,
        arg1,
        reserved: 0,
        span,
        len: 0,
    };
    buf.reserve(RECORD_LEN);
    let len = buf.len();
    // SAFETY: `reserve` made room for RECORD_LEN more bytes past `len`; a
    // WireRecord has alignment 1, so it can be stored at any byte; the bytes
    // are written before the length covers them.
    unsafe {
        *(buf.as_mut_ptr().wrapping_add(len) as *mut WireRecord) = record;
        buf.set_len(len.wrapping_add(RECORD_LEN));
    }
}

/// Appends a record whose text is `value`'s display: written straight to
/// the end of the buffer, then its length set. Returns where the record
/// starts. One function for identifiers and literals, so the formatting
/// machinery is compiled and fetched once.
fn put_display(buf: &mut Vec<u8>, op: u8, span: u32, value: &dyn fmt::Display) -> usize {
    let at = buf.len();
    put_record(buf, op, 0, 0, span);
    let _ = fmt::write(&mut TextSink(buf), format_args!("{value}"));
    finish_text(buf, at);
    at
}

/// Sets the text length of the record at `at` to the bytes written after it.
fn finish_text(buf: &mut [u8], at: usize) {
    let len = (buf.len() - at - RECORD_LEN) as u32;
    assert!(at + RECORD_LEN <= buf.len());
    // SAFETY: a whole record lies at `at` (checked above); the field is
    // written in place through the pointer, unaligned as packed fields are.
    unsafe { (*(buf.as_mut_ptr().wrapping_add(at) as *mut WireRecord)).len = len };
}

/// Where a token's `Display` writes its text: straight to the end of the
/// wire buffer, without the error plumbing of `io::Write`.
struct TextSink<'b>(&'b mut Vec<u8>);

impl fmt::Write for TextSink<'_> {
    fn write_str(&mut self, s: &str) -> fmt::Result {
        let buf = &mut *self.0;
        buf.reserve(s.len());
        let len = buf.len();
        // SAFETY: `reserve` made room for `s.len()` more bytes past `len`,
        // which are written before the length covers them.
        unsafe {
            std::ptr::copy_nonoverlapping(s.as_ptr(), buf.as_mut_ptr().wrapping_add(len), s.len());
            buf.set_len(len.wrapping_add(s.len()));
        }
        Ok(())
    }
}

/// The input in one pass, with an explicit stack of iterators. Each tree is
/// looked at by reference and then kept, whole, with its span, as its
/// handle's.
fn encode(stream: TokenStream) -> Input {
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
        buf.set_len(HEADER_LEN);
    }
    let mut handles = Vec::with_capacity(64);
    handles.push((Span::call_site(), None));
    handles.push((Span::mixed_site(), None));
    let mut stack = Vec::with_capacity(16);
    stack.push(stream.into_iter());
    while let Some(top) = stack.last_mut() {
        let Some(tree) = top.next() else {
            stack.pop();
            if !stack.is_empty() {
                put_record(&mut buf, OP_GROUP_CLOSE, 0, 0, 0);
            }
            continue;
        };
        let handle = handles.len() as u32;
        match &tree {
            TokenTree::Group(group) => {
                let delimiter = match group.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                };
                put_record(&mut buf, OP_GROUP_OPEN, delimiter, 0, handle);
                stack.push(group.stream().into_iter());
            }
            TokenTree::Ident(ident) => {
                let at = put_display(&mut buf, OP_IDENT, handle, ident);
                let text = at + RECORD_LEN;
                let end = buf.len();
                if end > text + 2 && buf[text] == b'r' && buf[text + 1] == b'#' {
                    // The name moved down over its `r#` (a plain loop: the
                    // shim compiles no `drain` for it).
                    for i in text..end - 2 {
                        buf[i] = buf[i + 2];
                    }
                    buf.truncate(end - 2);
                    buf[at + R_ARG0] = 1;
                    finish_text(&mut buf, at);
                }
            }
            TokenTree::Punct(punct) => {
                let spacing = match punct.spacing() {
                    Spacing::Alone => 0,
                    Spacing::Joint => 1,
                };
                put_record(&mut buf, OP_PUNCT, punct.as_char() as u8, spacing, handle);
            }
            TokenTree::Literal(literal) => {
                put_display(&mut buf, OP_LITERAL, handle, literal);
            }
        }
        handles.push((tree.span(), Some(tree)));
    }
    Input { buf, handles }
}

/// `rebuild`, with any panic of the compiler's constructors (an identifier
/// it refuses, say) turned into an internal-fault error.
fn rebuild_guarded(bytes: &[u8], input: &Input) -> TokenStream {
    match panic::catch_unwind(AssertUnwindSafe(|| rebuild(bytes, input))) {
        Ok(Ok(tokens)) => tokens,
        Ok(Err(fault)) => malformed(fault),
        Err(payload) => rebuild_panicked(payload),
    }
}

#[cold]
#[inline(never)]
fn malformed(fault: String) -> TokenStream {
    internal_error(&format!("malformed answer from the core: {fault}"))
}

#[cold]
#[inline(never)]
fn rebuild_panicked(payload: Box<dyn std::any::Any + Send>) -> TokenStream {
    // Written out, not as a chain of Option adapters: each would be one
    // more generic instantiation in the shim's compile.
    let what: &str = if let Some(text) = payload.downcast_ref::<&str>() {
        text
    } else if let Some(text) = payload.downcast_ref::<String>() {
        text
    } else {
        ""
    };
    internal_error(&format!("the core's answer could not be rebuilt: {what}"))
}

/// The record at `pos`, which the caller checked lies inside `bytes`.
///
/// # Safety
/// `pos + RECORD_LEN <= bytes.len()`.
#[inline(always)]
unsafe fn record_at(bytes: &[u8], pos: usize) -> WireRecord {
    // SAFETY: the caller checked that RECORD_LEN bytes lie at `pos`; a
    // WireRecord has alignment 1 and every bit pattern is one.
    unsafe { *(bytes.as_ptr().wrapping_add(pos) as *const WireRecord) }
}

/// How an answer's trees are made. The walk over the wire bytes checks
/// every length, op and handle once and asks the maker for each tree: the
/// compiler's token constructors here, a plain recorder in the tests.
trait TreeMaker<'a> {
    type Tree;
    type Stream;
    /// The stream of these trees, taken one by one as the iterator makes
    /// them.
    fn stream(trees: impl Iterator<Item = Self::Tree>) -> Self::Stream;
    fn group(&mut self, delimiter: Delimiter, span: u32, trees: Self::Stream) -> Self::Tree;
    /// An identifier by its text (no `r#`), unless the text is not UTF-8.
    fn ident(&mut self, text: &'a [u8], raw: bool, span: u32) -> Option<Self::Tree>;
    fn punct(&mut self, ch: char, spacing: Spacing, span: u32) -> Self::Tree;
    /// A literal by its source text, with the core's hint about it (a
    /// LITERAL_* value or 0, and for an integer its suffix number); or, for
    /// a text that is not one literal, the trees that stand in its place.
    fn literal(
        &mut self,
        text: &'a str,
        hint: u8,
        suffix: u8,
        span: u32,
    ) -> Result<Self::Tree, Vec<Self::Tree>>;
    /// A string literal whose bytes `prefix.len()..` up to `suffix` show the
    /// input group `group` in the core's words.
    fn shown(
        &mut self,
        prefix: &str,
        shown: &str,
        suffix: &str,
        group: u32,
        span: u32,
    ) -> Self::Tree;
    /// The input tree of `handle` (at least 2), unchanged, if there is one.
    fn input_tree(&mut self, handle: u32) -> Option<Self::Tree>;
}

/// proc_macro's punctuation characters, by byte value.
static PUNCT_CHARS: [bool; 256] = {
    let mut table = [false; 256];
    let chars = b"=<>!~+-*/%^&|@.,;:#$?'";
    let mut i = 0;
    while i < chars.len() {
        table[chars[i] as usize] = true;
        i += 1;
    }
    table
};

/// Whether a literal record's hint and suffix number fit its text.
fn literal_hint_fits(hint: u8, suffix: u8, text: &str) -> bool {
    let bytes = text.as_bytes();
    match hint {
        0 => suffix == 0,
        LITERAL_PLAIN_STRING => {
            suffix == 0 && bytes.len() >= 2 && bytes[0] == b'"' && bytes[bytes.len() - 1] == b'"'
        }
        LITERAL_INTEGER => (suffix as usize) < INTEGER_SUFFIXES.len(),
        _ => false,
    }
}

/// What the next record of an answer is.
enum Step<T> {
    /// A tree: a token, or an input tree.
    Tree(T),
    /// A group opens, with this delimiter and span handle.
    Open(Delimiter, u32),
    /// The innermost open group closes.
    Close,
    /// The answer ends.
    End,
    /// Trees that stand in for a literal the compiler does not take.
    StandIns(Vec<T>),
    /// The record is malformed (the walk's fault says how).
    Fault,
}

/// Groups nested deeper than this are made by `Walk::deep_group`, with a
/// stack of its own instead of the call stack.
const MAX_NESTED_LEVELS: usize = 32;

/// A walk over an answer's records, in one pass: every length, op and
/// handle is checked once, and the maker makes each tree as the stream it
/// goes into asks for it.
struct Walk<'a, M: TreeMaker<'a>> {
    maker: M,
    bytes: &'a [u8],
    span_count: usize,
    /// The byte of the next record.
    pos: usize,
    /// The first fault found; the walk ends there.
    fault: Option<String>,
}

impl<'a, M: TreeMaker<'a>> Walk<'a, M> {
    #[cold]
    fn fail(&mut self, what: &str, at: usize) {
        if self.fault.is_none() {
            self.fault = Some(format!("{what} at byte {at}"));
        }
    }

    /// Reads the next record. This runs unoptimised once per output tree,
    /// where every statement counts: one bounds check, the record read as a
    /// whole, one match whose arms check their record and make its tree.
    /// Not inlined: its two callers (`Level::next`, `deep_group`) would each
    /// get a copy of the shim's largest body, compiled on every clean build,
    /// to save one call per tree.
    fn step(&mut self) -> Step<M::Tree> {
        // Positions stay at most the buffer's length (each is checked before
        // the walk moves there), so the arithmetic below cannot wrap; it is
        // written wrapping because the overflow checks cost more than the
        // steps themselves unoptimised.
        let bytes = self.bytes;
        let at = self.pos;
        let text_at = at.wrapping_add(RECORD_LEN);
        if text_at > bytes.len() {
            if at != bytes.len() {
                self.fail("truncated record", at);
                return Step::Fault;
            }
            return Step::End;
        }
        // SAFETY: RECORD_LEN bytes lie at `at` (checked above).
        let record = unsafe { record_at(bytes, at) };
        let span = record.span;
        let len = record.len as usize;
        if span as usize >= self.span_count || len > bytes.len().wrapping_sub(text_at) {
            self.fail("span handle or text length out of range", at);
            return Step::Fault;
        }
        self.pos = text_at.wrapping_add(len);
        match record.op {
            OP_PUNCT => {
                if len == 0 && PUNCT_CHARS[record.arg0 as usize] && record.arg1 < 2 {
                    let spacing = if record.arg1 == 0 {
                        Spacing::Alone
                    } else {
                        Spacing::Joint
                    };
                    return Step::Tree(self.maker.punct(record.arg0 as char, spacing, span));
                }
                self.fail("bad punctuation record", at);
            }
            OP_IDENT => {
                if len != 0 && record.arg0 < 2 {
                    let text = &bytes[text_at..text_at + len];
                    if let Some(tree) = self.maker.ident(text, record.arg0 == 1, span) {
                        return Step::Tree(tree);
                    }
                }
                self.fail("bad identifier record", at);
            }
            OP_GROUP_OPEN => {
                let delimiter = match record.arg0 {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Brace,
                    2 => Delimiter::Bracket,
                    _ => Delimiter::None,
                };
                if len == 0 && record.arg0 < 4 {
                    return Step::Open(delimiter, span);
                }
                self.fail("bad group record", at);
            }
            OP_GROUP_CLOSE => {
                if len == 0 {
                    return Step::Close;
                }
                self.fail("group close with text", at);
            }
            OP_LITERAL => match std::str::from_utf8(&bytes[text_at..text_at + len]) {
                Ok(text) if len != 0 && literal_hint_fits(record.arg0, record.arg1, text) => {
                    return match self.maker.literal(text, record.arg0, record.arg1, span) {
                        Ok(tree) => Step::Tree(tree),
                        Err(trees) => Step::StandIns(trees),
                    };
                }
                _ => self.fail("bad literal record", at),
            },
            OP_INPUT_TREE => {
                if len == 0 && span >= 2 && record.arg0 == 0 && record.arg1 == 0 {
                    if let Some(tree) = self.maker.input_tree(span) {
                        return Step::Tree(tree);
                    }
                }
                self.fail("bad input-tree record", at);
            }
            OP_SHOWN_STRING => return self.shown(at),
            _ => self.fail("unknown op", at),
        }
        Step::Fault
    }

    /// The ShownString record at `at`: its header, WireShown, then the
    /// value.
    fn shown(&mut self, at: usize) -> Step<M::Tree> {
        let bytes = self.bytes;
        // SAFETY: `step` checked that the record lies at `at`.
        let record = unsafe { record_at(bytes, at) };
        let len = record.len as usize;
        let shown_at = at + RECORD_LEN;
        if bytes.len() - shown_at < SHOWN_LEN || len > bytes.len() - shown_at - SHOWN_LEN {
            self.fail("truncated shown-token record", at);
            return Step::Fault;
        }
        // SAFETY: SHOWN_LEN bytes lie at `shown_at` (checked above), and a
        // WireShown has alignment 1.
        let shown = unsafe { *(bytes.as_ptr().wrapping_add(shown_at) as *const WireShown) };
        let value_at = shown_at + SHOWN_LEN;
        self.pos = value_at + len;
        let Ok(text) = std::str::from_utf8(&bytes[value_at..value_at + len]) else {
            self.fail("bad shown-token text", at);
            return Step::Fault;
        };
        let group = shown.handle;
        let offset = shown.offset as usize;
        let end_of_shown = offset.checked_add(shown.length as usize);
        let (Some(prefix), Some(middle), Some(suffix)) = (
            text.get(..offset),
            end_of_shown.and_then(|e| text.get(offset..e)),
            end_of_shown.and_then(|e| text.get(e..)),
        ) else {
            self.fail("shown-token range outside its text", at);
            return Step::Fault;
        };
        if group as usize >= self.span_count {
            self.fail("shown-token handle out of range", at);
            return Step::Fault;
        }
        Step::Tree(self.maker.shown(prefix, middle, suffix, group, record.span))
    }

    /// The group that just opened, at nesting level `level` (1 for a group
    /// at the top level): its trees go straight into its stream, the groups
    /// inside it made the same way, down to MAX_NESTED_LEVELS.
    fn group(&mut self, delimiter: Delimiter, span: u32, level: usize) -> Option<M::Tree> {
        if level > MAX_NESTED_LEVELS {
            return self.deep_group(delimiter, span);
        }
        let trees = M::stream(Level {
            walk: &mut *self,
            level,
            pending: false,
            stand_ins: Vec::new(),
        });
        if self.fault.is_some() {
            return None;
        }
        Some(self.maker.group(delimiter, span, trees))
    }

    /// A group nested too deep for the call stack: its trees and those of
    /// the groups inside it are gathered on a stack of lists instead.
    fn deep_group(&mut self, delimiter: Delimiter, span: u32) -> Option<M::Tree> {
        let mut open = vec![(Vec::new(), delimiter, span)];
        loop {
            let at = self.pos;
            match self.step() {
                Step::Tree(tree) => open.last_mut()?.0.push(tree),
                Step::StandIns(trees) => open.last_mut()?.0.extend(trees),
                Step::Open(delimiter, span) => open.push((Vec::new(), delimiter, span)),
                Step::Close => {
                    let (trees, delimiter, span) = open.pop()?;
                    let group = self
                        .maker
                        .group(delimiter, span, M::stream(trees.into_iter()));
                    match open.last_mut() {
                        Some(outer) => outer.0.push(group),
                        None => return Some(group),
                    }
                }
                Step::End => {
                    self.fail("groups left open at the end", at);
                    return None;
                }
                Step::Fault => return None,
            }
        }
    }
}

/// The trees of one level of an answer (the top level, or one group's),
/// read as the stream being built asks for them, so no list of them is
/// kept on the way; a group inside is made, whole, when it is reached.
struct Level<'w, 'a, M: TreeMaker<'a>> {
    walk: &'w mut Walk<'a, M>,
    /// 0 at the top level, else the group's nesting level.
    level: usize,
    /// Whether `stand_ins` (last first) come before the next record.
    pending: bool,
    stand_ins: Vec<M::Tree>,
}

impl<'a, M: TreeMaker<'a>> Iterator for Level<'_, 'a, M> {
    type Item = M::Tree;

    fn next(&mut self) -> Option<M::Tree> {
        if self.pending {
            if let Some(tree) = self.stand_ins.pop() {
                return Some(tree);
            }
            self.pending = false;
        }
        // Most records are punctuation or identifiers: those, when well
        // formed, are made here, without the general step's outcome to
        // wrap and unwrap; every other record, and any record that is not
        // well formed, takes the general step, which says what is wrong.
        let walk = &mut *self.walk;
        let at = walk.pos;
        let text_at = at.wrapping_add(RECORD_LEN);
        if text_at <= walk.bytes.len() {
            // SAFETY: RECORD_LEN bytes lie at `at` (checked above).
            let record = unsafe { record_at(walk.bytes, at) };
            let span = record.span;
            let len = record.len as usize;
            if (span as usize) < walk.span_count && record.arg1 < 2 {
                if record.op == OP_PUNCT && len == 0 && PUNCT_CHARS[record.arg0 as usize] {
                    walk.pos = text_at;
                    let spacing = if record.arg1 == 0 {
                        Spacing::Alone
                    } else {
                        Spacing::Joint
                    };
                    return Some(walk.maker.punct(record.arg0 as char, spacing, span));
                }
                if record.op == OP_IDENT
                    && len != 0
                    && record.arg0 < 2
                    && record.arg1 == 0
                    && len <= walk.bytes.len().wrapping_sub(text_at)
                {
                    let end = text_at.wrapping_add(len);
                    if let Some(tree) =
                        walk.maker
                            .ident(&walk.bytes[text_at..end], record.arg0 == 1, span)
                    {
                        walk.pos = end;
                        return Some(tree);
                    }
                }
            }
        }
        // Most other records are trees too: one test of the tag for them,
        // before the match's jump table.
        let step = self.walk.step();
        if let Step::Tree(tree) = step {
            return Some(tree);
        }
        match step {
            Step::Tree(tree) => Some(tree),
            Step::Open(delimiter, span) => self.walk.group(delimiter, span, self.level + 1),
            Step::Close => {
                if self.level == 0 {
                    let at = self.walk.pos - RECORD_LEN;
                    self.walk.fail("group close without open", at);
                }
                None
            }
            Step::End => {
                if self.level != 0 {
                    let at = self.walk.pos;
                    self.walk.fail("groups left open at the end", at);
                }
                None
            }
            Step::StandIns(mut trees) => {
                trees.reverse();
                let first = trees.pop();
                self.stand_ins = trees;
                self.pending = true;
                first
            }
            Step::Fault => None,
        }
    }
}

/// Whether an answer starts with the header of this wire version.
fn header_fits(bytes: &[u8]) -> bool {
    if bytes.len() < HEADER_LEN {
        return false;
    }
    // SAFETY: HEADER_LEN bytes lie at the start (checked above), and a
    // WireHeader has alignment 1 and every bit pattern is one.
    let header = unsafe { *(bytes.as_ptr() as *const WireHeader) };
    header.magic == WIRE_MAGIC && header.version == WIRE_VERSION
}

/// Walks an answer, every length, op and handle checked, and makes its
/// trees with `maker`.
fn build_answer<'a, M: TreeMaker<'a>>(
    bytes: &'a [u8],
    span_count: usize,
    maker: M,
) -> Result<M::Stream, String> {
    if !header_fits(bytes) {
        return Err("bad header".into());
    }
    let mut walk = Walk {
        maker,
        bytes,
        span_count,
        pos: HEADER_LEN,
        fault: None,
    };
    let top = M::stream(Level {
        walk: &mut walk,
        level: 0,
        pending: false,
        stand_ins: Vec::new(),
    });
    match walk.fault {
        Some(fault) => Err(fault),
        None => Ok(top),
    }
}

/// Identifiers already made for an answer, by text and rawness: the
/// compiler interns each new identifier's text, which costs several times
/// what copying an earlier one and setting its span does, and answers
/// repeat their identifiers (paths, local names) many times over. A text
/// found here is also known to be UTF-8 already.
struct IdentCache<'a> {
    /// By a hash of the text, 1 + the index in `made` of the last
    /// identifier made with that hash, or 0.
    slots: [u8; IDENT_SLOTS],
    made: Vec<(&'a [u8], bool, Ident)>,
}

const IDENT_SLOTS: usize = 64;

impl<'a> IdentCache<'a> {
    /// The slot of a (non-empty) identifier: its length and its first and
    /// last bytes, which tell most of an answer's identifiers apart.
    #[inline(always)]
    fn slot(text: &[u8]) -> usize {
        let last = text[text.len().wrapping_sub(1)] as usize;
        (text.len() ^ (text[0] as usize) << 2 ^ last << 4) & (IDENT_SLOTS - 1)
    }

    /// The identifier tree of `text` (None if it is not UTF-8).
    #[inline(always)]
    fn make(&mut self, text: &'a [u8], raw: bool, span: Span) -> Option<TokenTree> {
        let slot = Self::slot(text);
        let index = self.slots[slot] as usize;
        if index != 0 {
            let made: &[(&[u8], bool, Ident)] = &self.made;
            let (seen, seen_raw, ident) = &made[index.wrapping_sub(1)];
            if *seen_raw == raw && *seen == text {
                let mut ident = ident.clone();
                ident.set_span(span);
                return Some(TokenTree::Ident(ident));
            }
        }
        self.make_new(text, raw, span, slot)
    }

    /// An identifier not in the cache, made and put in its slot. Out of the
    /// walk's code: most identifiers of an answer are found in the cache.
    #[inline(never)]
    fn make_new(
        &mut self,
        text: &'a [u8],
        raw: bool,
        span: Span,
        slot: usize,
    ) -> Option<TokenTree> {
        let Ok(name) = std::str::from_utf8(text) else {
            return None;
        };
        let ident = if raw {
            Ident::new_raw(name, span)
        } else {
            Ident::new(name, span)
        };
        if self.made.len() < u8::MAX as usize {
            self.made.push((text, raw, ident.clone()));
            self.slots[slot] = self.made.len() as u8;
        }
        Some(TokenTree::Ident(ident))
    }
}

/// Makes the compiler's tokens of an answer.
struct CompilerTokens<'a> {
    handles: &'a [(Span, Option<TokenTree>)],
    idents: IdentCache<'a>,
}

impl<'a> TreeMaker<'a> for CompilerTokens<'a> {
    type Tree = TokenTree;
    type Stream = TokenStream;

    fn stream(trees: impl Iterator<Item = TokenTree>) -> TokenStream {
        trees.collect()
    }

    #[inline(always)]
    fn group(&mut self, delimiter: Delimiter, span: u32, trees: TokenStream) -> TokenTree {
        let mut group = Group::new(delimiter, trees);
        group.set_span(self.handles[span as usize].0);
        TokenTree::Group(group)
    }

    #[inline(always)]
    fn input_tree(&mut self, handle: u32) -> Option<TokenTree> {
        match self.handles.get(handle as usize) {
            Some((_, Some(tree))) => Some(tree.clone()),
            _ => None,
        }
    }

    #[inline(always)]
    fn ident(&mut self, text: &'a [u8], raw: bool, span: u32) -> Option<TokenTree> {
        let span = self.handles[span as usize].0;
        self.idents.make(text, raw, span)
    }

    #[inline(always)]
    fn punct(&mut self, ch: char, spacing: Spacing, span: u32) -> TokenTree {
        let mut punct = Punct::new(ch, spacing);
        punct.set_span(self.handles[span as usize].0);
        TokenTree::Punct(punct)
    }

    fn literal(
        &mut self,
        text: &'a str,
        hint: u8,
        suffix: u8,
        span: u32,
    ) -> Result<TokenTree, Vec<TokenTree>> {
        let literal = match hint {
            // The core found what rebuild_literal would: take the short way.
            LITERAL_PLAIN_STRING => {
                let bytes = text.as_bytes();
                // SAFETY: the hint was checked against the text, which starts
                // and ends with an ASCII `"`; without those two bytes it is
                // still UTF-8.
                let body = unsafe { std::str::from_utf8_unchecked(&bytes[1..bytes.len() - 1]) };
                Some(Literal::string(body))
            }
            LITERAL_INTEGER => match hinted_integer(text, suffix as usize) {
                Some(literal) => Some(literal),
                None => rebuild_literal(text),
            },
            _ => rebuild_literal(text),
        };
        match literal {
            Some(mut literal) => {
                literal.set_span(self.handles[span as usize].0);
                Ok(TokenTree::Literal(literal))
            }
            None => Err(compile_error(&format!(
                "quillet_proc_macros internal fault: the core produced the literal `{text}`, which does not lex as one literal"
            ))
            .to_vec()),
        }
    }

    fn shown(
        &mut self,
        prefix: &str,
        shown: &str,
        suffix: &str,
        group: u32,
        span: u32,
    ) -> TokenTree {
        // The compiler's own display of the input group, with its spacing.
        let display = match self.handles.get(group as usize) {
            Some((_, Some(TokenTree::Group(group)))) => group.to_string(),
            _ => shown.to_string(),
        };
        let mut value = String::with_capacity(prefix.len() + display.len() + suffix.len());
        value.push_str(prefix);
        value.push_str(&display);
        value.push_str(suffix);
        let mut literal = Literal::string(&value);
        literal.set_span(self.handles[span as usize].0);
        TokenTree::Literal(literal)
    }
}

/// The answer as the compiler's tokens, or what was wrong with it.
fn rebuild(bytes: &[u8], input: &Input) -> Result<TokenStream, String> {
    let maker = CompilerTokens {
        handles: &input.handles,
        idents: IdentCache {
            slots: [0; IDENT_SLOTS],
            made: Vec::new(),
        },
    };
    build_answer(bytes, input.handles.len(), maker)
}

/// The literal with this source text: typed constructors for the common
/// plain strings and integers, the compiler's lexer for everything else.
fn rebuild_literal(text: &str) -> Option<Literal> {
    let bytes = text.as_bytes();
    let first = *bytes.first()?;
    if first == b'"' && bytes.len() >= 2 && bytes[bytes.len() - 1] == b'"' {
        let body = &text[1..text.len() - 1];
        // Bytes, not chars: the three are ASCII, and a plain byte test is
        // far less for the compiler to build than a char-set search.
        if !body
            .as_bytes()
            .iter()
            .any(|&b| b == b'\\' || b == b'"' || b == b'\r')
        {
            return Some(Literal::string(body));
        }
        if let Some(value) = unescape(body) {
            return Some(Literal::string(&value));
        }
    } else if first.is_ascii_digit() {
        if let Some(literal) = integer_literal(text) {
            return Some(literal);
        }
    }
    text.parse::<Literal>().ok()
}

/// The value of a cooked string body that uses only the common escapes;
/// None for anything else (line continuations, stray quotes), which the
/// compiler's lexer then judges.
fn unescape(body: &str) -> Option<String> {
    let mut out = String::with_capacity(body.len());
    let mut chars = body.chars();
    while let Some(c) = chars.next() {
        match c {
            '\\' => {}
            '"' | '\r' => return None,
            _ => {
                out.push(c);
                continue;
            }
        }
        out.push(match chars.next()? {
            'n' => '\n',
            'r' => '\r',
            't' => '\t',
            '0' => '\0',
            '\\' => '\\',
            '"' => '"',
            '\'' => '\'',
            'x' => {
                let hex = [chars.next()?, chars.next()?];
                let value = hex[0].to_digit(16)? * 16 + hex[1].to_digit(16)?;
                if value > 0x7f {
                    return None;
                }
                char::from_u32(value)?
            }
            'u' => {
                if chars.next()? != '{' {
                    return None;
                }
                let mut value: u32 = 0;
                let mut digits = 0;
                loop {
                    let d = chars.next()?;
                    if d == '}' {
                        break;
                    }
                    value = value.checked_mul(16)?.checked_add(d.to_digit(16)?)?;
                    digits += 1;
                    if digits > 6 {
                        return None;
                    }
                }
                if digits == 0 {
                    return None;
                }
                char::from_u32(value)?
            }
            _ => return None,
        });
    }
    Some(out)
}

/// Plain decimal integers, optionally with an integer suffix: `0usize`, `42`.
fn integer_literal(text: &str) -> Option<Literal> {
    let bytes = text.as_bytes();
    let mut end = 0;
    while end < bytes.len() && bytes[end].is_ascii_digit() {
        end += 1;
    }
    let suffix = &bytes[end..];
    let mut number = 0;
    while number < INTEGER_SUFFIXES.len() && INTEGER_SUFFIXES[number].as_bytes() != suffix {
        number += 1;
    }
    if number == INTEGER_SUFFIXES.len() {
        return None;
    }
    typed_integer(decimal(&bytes[..end])?, number)
}

/// An integer literal the core hinted at: digits, then suffix number
/// `suffix` (below the number of suffixes: the walk checked it). The core
/// sends at most nineteen digits, which 64 bits always hold and whose
/// arithmetic is plain code unoptimised; any other text goes the long way.
fn hinted_integer(text: &str, suffix: usize) -> Option<Literal> {
    let bytes = text.as_bytes();
    let suffix_len = INTEGER_SUFFIXES[suffix].len();
    if bytes.len() <= suffix_len || bytes.len() - suffix_len > 19 {
        return None;
    }
    let digits = bytes.len() - suffix_len;
    let mut value: u64 = 0;
    let mut i = 0;
    while i < digits {
        let digit = bytes[i].wrapping_sub(b'0');
        if digit > 9 {
            return None;
        }
        value = value * 10 + digit as u64;
        i += 1;
    }
    typed_integer(value as u128, suffix)
}

/// The value of one or more decimal digits, if they fit.
fn decimal(digits: &[u8]) -> Option<u128> {
    // Nineteen digits always fit 64 bits, whose arithmetic is plain code
    // unoptimised where 128-bit checked steps are calls.
    let mut small: u64 = 0;
    let mut i = 0;
    while i < digits.len() && i < 19 {
        if !digits[i].is_ascii_digit() {
            return None;
        }
        small = small * 10 + (digits[i] - b'0') as u64;
        i += 1;
    }
    let mut value = small as u128;
    while i < digits.len() {
        if !digits[i].is_ascii_digit() {
            return None;
        }
        value = value
            .checked_mul(10)?
            .checked_add((digits[i] - b'0') as u128)?;
        i += 1;
    }
    if digits.is_empty() {
        return None;
    }
    Some(value)
}

/// The typed literal of `value` with suffix number `suffix`, if it fits.
fn typed_integer(value: u128, suffix: usize) -> Option<Literal> {
    // One range check against the type's largest value, then plain casts
    // (each lossless after it): the same refusals as a `try_into` per arm,
    // without a conversion instantiated per integer type.
    if suffix >= INTEGER_MAX.len() || value > INTEGER_MAX[suffix] {
        return None;
    }
    Some(match suffix {
        0 => Literal::u128_unsuffixed(value),
        1 => Literal::usize_suffixed(value as usize),
        2 => Literal::u8_suffixed(value as u8),
        3 => Literal::u16_suffixed(value as u16),
        4 => Literal::u32_suffixed(value as u32),
        5 => Literal::u64_suffixed(value as u64),
        6 => Literal::u128_suffixed(value),
        7 => Literal::isize_suffixed(value as isize),
        8 => Literal::i8_suffixed(value as i8),
        9 => Literal::i16_suffixed(value as i16),
        10 => Literal::i32_suffixed(value as i32),
        11 => Literal::i64_suffixed(value as i64),
        _ => Literal::i128_suffixed(value as i128),
    })
}

/// The largest value of each suffix's type, by suffix number as in
/// INTEGER_SUFFIXES (the unsuffixed literal is read as a u128).
const INTEGER_MAX: [u128; 13] = [
    u128::MAX,
    usize::MAX as u128,
    u8::MAX as u128,
    u16::MAX as u128,
    u32::MAX as u128,
    u64::MAX as u128,
    u128::MAX,
    isize::MAX as u128,
    i8::MAX as u128,
    i16::MAX as u128,
    i32::MAX as u128,
    i64::MAX as u128,
    i128::MAX as u128,
];

/// `::core::compile_error!("message")` at the call site.
fn compile_error(message: &str) -> [TokenTree; 8] {
    let span = Span::call_site();
    let joint = TokenTree::Punct(Punct::new(':', Spacing::Joint));
    let alone = TokenTree::Punct(Punct::new(':', Spacing::Alone));
    let message = TokenTree::Literal(Literal::string(message));
    [
        joint.clone(),
        alone.clone(),
        TokenTree::Ident(Ident::new("core", span)),
        joint,
        alone,
        TokenTree::Ident(Ident::new("compile_error", span)),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Group(Group::new(Delimiter::Parenthesis, message.into())),
    ]
}

fn internal_error(what: &str) -> TokenStream {
    compile_error(&format!("quillet_proc_macros internal fault: {what}"))
        .into_iter()
        .collect()
}

#[cfg(test)]
mod tests {
    //! The answer walk on buffers a faulty core could send: each one must be
    //! refused with a reason (which `expand` turns into a compile error at
    //! the call site), never accepted and never a panic.
    use super::*;

    /// Records what a walk builds, as text.
    struct Recorder;

    impl<'a> TreeMaker<'a> for Recorder {
        type Tree = String;
        type Stream = String;

        fn stream(trees: impl Iterator<Item = String>) -> String {
            trees.collect()
        }
        fn group(&mut self, _: Delimiter, span: u32, trees: String) -> String {
            format!("( @{span} {trees}) ")
        }
        fn ident(&mut self, text: &'a [u8], raw: bool, span: u32) -> Option<String> {
            let text = std::str::from_utf8(text).ok()?;
            Some(format!("{}{text}@{span} ", if raw { "r#" } else { "" }))
        }
        fn punct(&mut self, ch: char, spacing: Spacing, span: u32) -> String {
            let joint = if spacing == Spacing::Joint { "j" } else { "" };
            format!("{ch}{joint}@{span} ")
        }
        fn literal(
            &mut self,
            text: &'a str,
            hint: u8,
            suffix: u8,
            span: u32,
        ) -> Result<String, Vec<String>> {
            Ok(if hint == 0 {
                format!("{text}@{span} ")
            } else {
                format!("{text}~{hint}.{suffix}@{span} ")
            })
        }
        fn shown(
            &mut self,
            prefix: &str,
            shown: &str,
            suffix: &str,
            group: u32,
            span: u32,
        ) -> String {
            format!("[{prefix}|{shown}#{group}|{suffix}]@{span} ")
        }
        fn input_tree(&mut self, handle: u32) -> Option<String> {
            Some(format!("<input {handle}> "))
        }
    }

    fn record(buf: &mut Vec<u8>, op: u8, arg0: u8, arg1: u8, span: u32) {
        put_record(buf, op, arg0, arg1, span);
    }

    fn header() -> Vec<u8> {
        let mut buf = WIRE_MAGIC.to_ne_bytes().to_vec();
        buf.extend_from_slice(&WIRE_VERSION.to_ne_bytes());
        buf.extend_from_slice(&[0, 0]);
        buf
    }

    fn text_record(buf: &mut Vec<u8>, op: u8, arg0: u8, span: u32, text: &str) {
        record(buf, op, arg0, 0, span);
        let at = buf.len() - RECORD_LEN;
        buf.extend_from_slice(text.as_bytes());
        finish_text(buf, at);
    }

    /// `(x + "s")` and a message showing group 2.
    fn good_answer() -> Vec<u8> {
        let mut buf = header();
        record(&mut buf, OP_GROUP_OPEN, 0, 0, 2);
        text_record(&mut buf, OP_IDENT, 1, 3, "x");
        record(&mut buf, OP_PUNCT, b'+', 1, 4);
        text_record(&mut buf, OP_LITERAL, 0, 5, "\"s\"");
        record(&mut buf, OP_GROUP_CLOSE, 0, 0, 0);
        record(&mut buf, OP_SHOWN_STRING, 0, 0, 0);
        let at = buf.len() - RECORD_LEN;
        for v in [2u32, 6, 3] {
            buf.extend_from_slice(&v.to_ne_bytes());
        }
        buf.extend_from_slice(b"found [a] here");
        let len = (buf.len() - at - RECORD_LEN - SHOWN_LEN) as u32;
        buf[at + R_LEN..at + RECORD_LEN].copy_from_slice(&len.to_ne_bytes());
        buf
    }

    fn walk(bytes: &[u8]) -> Result<String, String> {
        build_answer(bytes, 8, Recorder)
    }

    #[test]
    fn a_well_formed_answer_is_walked_in_order() {
        assert_eq!(
            walk(&good_answer()).unwrap(),
            "( @2 r#x@3 +j@4 \"s\"@5 ) [found |[a]#2| here]@0 "
        );
    }

    #[test]
    fn groups_nest_past_the_call_stack_levels() {
        // Each level holds a token before and after the group inside it, so
        // every level's trees come back in order around the deeper ones,
        // through the nested streams and past them through the deep stack.
        for depth in [
            1,
            MAX_NESTED_LEVELS,
            MAX_NESTED_LEVELS + 1,
            3 * MAX_NESTED_LEVELS,
        ] {
            let mut bytes = header();
            let mut expected = String::new();
            for level in 0..depth {
                record(&mut bytes, OP_GROUP_OPEN, (level % 4) as u8, 0, 2);
                record(&mut bytes, OP_PUNCT, b'<', 0, 3);
                expected += "( @2 <@3 ";
            }
            text_record(&mut bytes, OP_IDENT, 0, 4, "x");
            expected += "x@4 ";
            for _ in 0..depth {
                record(&mut bytes, OP_PUNCT, b'>', 1, 5);
                record(&mut bytes, OP_GROUP_CLOSE, 0, 0, 0);
                expected += ">j@5 ) ";
            }
            record(&mut bytes, OP_PUNCT, b';', 0, 0);
            expected += ";@0 ";
            assert_eq!(walk(&bytes).unwrap(), expected, "{depth} levels");
            // Unbalanced either way, at that depth.
            let unclosed = bytes[..bytes.len() - 2 * RECORD_LEN].to_vec();
            assert!(walk(&unclosed).is_err(), "{depth} levels, one left open");
            let mut extra = bytes.clone();
            record(&mut extra, OP_GROUP_CLOSE, 0, 0, 0);
            assert!(walk(&extra).is_err(), "{depth} levels, one closed twice");
            // A fault deep inside ends the walk.
            let mut bad = bytes.clone();
            let ident = HEADER_LEN + depth * 2 * RECORD_LEN;
            bad[ident + RECORD_LEN] = 0xff;
            assert!(walk(&bad).is_err(), "{depth} levels, bad text inside");
        }
    }

    #[test]
    fn answer_records_are_checked_and_walked() {
        // An input tree, and literals with each hint.
        let mut good = header();
        record(&mut good, OP_INPUT_TREE, 0, 0, 2);
        text_record(&mut good, OP_LITERAL, LITERAL_PLAIN_STRING, 3, "\"s\"");
        record(&mut good, OP_LITERAL, LITERAL_INTEGER, 2, 4);
        let at = good.len() - RECORD_LEN;
        good.extend_from_slice(b"7u8");
        finish_text(&mut good, at);
        assert_eq!(walk(&good).unwrap(), "<input 2> \"s\"~1.0@3 7u8~2.2@4 ");

        let bad: [(&str, u8, u8, u8, u32, &str); 5] = [
            ("input tree at the call site", OP_INPUT_TREE, 0, 0, 0, ""),
            (
                "plain-string hint on a number",
                OP_LITERAL,
                LITERAL_PLAIN_STRING,
                0,
                2,
                "1",
            ),
            (
                "plain-string hint with a suffix number",
                OP_LITERAL,
                LITERAL_PLAIN_STRING,
                1,
                2,
                "\"s\"",
            ),
            (
                "suffix number out of range",
                OP_LITERAL,
                LITERAL_INTEGER,
                13,
                2,
                "1",
            ),
            ("unknown hint", OP_LITERAL, 3, 0, 2, "1"),
        ];
        for (what, op, arg0, arg1, span, text) in bad {
            let mut bytes = header();
            record(&mut bytes, op, arg0, arg1, span);
            let at = bytes.len() - RECORD_LEN;
            bytes.extend_from_slice(text.as_bytes());
            finish_text(&mut bytes, at);
            assert!(walk(&bytes).is_err(), "accepted an answer with {what}");
        }
    }

    #[test]
    fn every_corruption_is_refused() {
        let good = good_answer();
        let first = HEADER_LEN;
        let mut cases: Vec<(&str, Vec<u8>)> = Vec::new();
        let mut with = |what: &'static str, edit: &dyn Fn(&mut Vec<u8>)| {
            let mut bytes = good.clone();
            edit(&mut bytes);
            cases.push((what, bytes));
        };
        with("bad magic", &|b| b[0] ^= 1);
        with("bad version", &|b| b[4] ^= 1);
        with("no header", &|b| b.truncate(3));
        with("truncated record", &|b| b.truncate(HEADER_LEN + 5));
        with("unknown op", &|b| b[first + R_OP] = 99);
        with("bad delimiter", &|b| b[first + R_ARG0] = 7);
        with("span handle out of range", &|b| b[first + R_SPAN] = 200);
        with("text past the end", &|b| {
            let at = first + RECORD_LEN + R_LEN;
            b[at..at + 4].copy_from_slice(&1000u32.to_ne_bytes());
        });
        with("text on a group", &|b| b[first + R_LEN] = 1);
        with("bad raw flag", &|b| b[first + RECORD_LEN + R_ARG0] = 2);
        with("not UTF-8", &|b| b[first + 2 * RECORD_LEN] = 0xff);
        with("bad punctuation", &|b| {
            b[first + 2 * RECORD_LEN + 1 + R_ARG0] = b'a'
        });
        with("bad spacing", &|b| {
            b[first + 2 * RECORD_LEN + 1 + R_ARG1] = 9
        });
        with("unclosed group", &|b| {
            b.truncate(HEADER_LEN + 2 * RECORD_LEN + 1 + RECORD_LEN + RECORD_LEN + 3)
        });
        with("close without open", &|b| b[first + R_OP] = OP_GROUP_CLOSE);
        for (what, bytes) in &cases {
            assert!(walk(bytes).is_err(), "accepted an answer with {what}");
        }
        // The shown range must lie inside its text.
        let mut shown = good.clone();
        let at = shown.len() - 14 - SHOWN_LEN + 4;
        shown[at..at + 4].copy_from_slice(&40u32.to_ne_bytes());
        assert!(
            walk(&shown).is_err(),
            "accepted a shown range outside its text"
        );
    }

    #[test]
    fn decimal_digits_are_read_and_overflow_refused() {
        let u128_max = u128::MAX.to_string();
        let too_big = format!("{u128_max}0");
        let cases: [(&str, Option<u128>); 10] = [
            ("0", Some(0)),
            ("007", Some(7)),
            ("18446744073709551616", Some(1 << 64)),
            (&u128_max, Some(u128::MAX)),
            (&too_big, None),
            ("", None),
            ("1_0", None),
            ("1u8", None),
            ("9999999999999999999", Some(9_999_999_999_999_999_999)),
            ("12345678901234567890x", None),
        ];
        for (text, value) in cases {
            assert_eq!(decimal(text.as_bytes()), value, "{text:?}");
        }
    }

    #[test]
    fn host_blocks_are_aligned_and_handed_back() {
        // Every size the core may ask for, zero included, gives a writable
        // block aligned to 16 that goes back with the size asked for.
        for size in [0usize, 1, 15, 16, 17, 4096, 1 << 20] {
            let block = (HOST.alloc)(HOST.ctx, size);
            assert!(!block.is_null(), "no block of {size} bytes");
            assert_eq!(block as usize % HOST_ALIGN, 0, "block of {size} bytes");
            // SAFETY: the block holds at least `size` bytes.
            unsafe { std::ptr::write_bytes(block.cast::<u8>(), 0xa5, size) };
            (HOST.release)(HOST.ctx, block, size);
        }
        // A size no layout can take is refused, not a panic.
        assert!((HOST.alloc)(HOST.ctx, usize::MAX).is_null());
        assert!(HOST.join.is_none());
    }
}
