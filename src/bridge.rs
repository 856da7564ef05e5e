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
//! This code runs unoptimised inside rustc, so each token costs as little as
//! possible: one record write on the way in, one record read on the way out,
//! and the heavy lifting (UTF-8 checks, formatting) is left to std, which is
//! always optimised.

use std::alloc::Layout;
use std::ffi::c_void;
use std::io::Write as _;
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

// The wire layouts, read and written byte-wise; the structs only pin the
// offsets down so that they can be checked against the C++ side's.
#[allow(dead_code)]
#[repr(C)]
struct WireHeader {
    magic: u32,
    version: u16,
    reserved: u16,
}

#[allow(dead_code)]
#[repr(C)]
struct WireRecord {
    op: u8,
    arg0: u8,
    arg1: u8,
    reserved: u8,
    span: u32,
    len: u32,
}

#[allow(dead_code)]
#[repr(C)]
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
/// one byte, so that every block is a real allocation).
fn host_layout(size: usize) -> Option<Layout> {
    Layout::from_size_align(size.max(1), HOST_ALIGN).ok()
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
/// unwind, and nothing here can panic (write errors are ignored, nothing is
/// allocated).
extern "C" fn host_fatal(_: *mut c_void, message: *const u8, len: usize) {
    let text: &[u8] = if message.is_null() {
        &[]
    } else {
        // SAFETY: the core passes `len` readable bytes at `message`.
        unsafe { std::slice::from_raw_parts(message, len) }
    };
    let mut stderr = std::io::stderr().lock();
    let _ = stderr.write_all(b"quillet_proc_macros internal fault: ");
    let _ = stderr.write_all(text);
    let _ = stderr.write_all(b"\n");
    let _ = stderr.flush();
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
    spans: Vec<Span>,
    trees: Vec<Option<TokenTree>>,
}

/// Runs one macro of the core on `input`.
pub(crate) fn expand(id: MacroId, input: TokenStream) -> TokenStream {
    let input = encode(input);
    if input.buf.len() > u32::MAX as usize || input.spans.len() > u32::MAX as usize {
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
            input.spans.len() as u32,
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
    let result = match out.status {
        STATUS_OK => Ok(rebuild_guarded(bytes, &input)),
        STATUS_ABORT => Err(String::from_utf8_lossy(bytes).into_owned()),
        STATUS_INTERNAL_ERROR => Ok(internal_error(&String::from_utf8_lossy(bytes))),
        _ => Ok(internal_error("the core returned an unknown status")),
    };
    // SAFETY: `out` holds what the core put there, released exactly once
    // through the host it came from.
    unsafe { quillet_bridge_free(&HOST, &mut out) };
    match result {
        Ok(tokens) => tokens,
        Err(message) => panic!("{}", message),
    }
}

fn record(buf: &mut Vec<u8>, op: u8, arg0: u8, arg1: u8, span: u32) {
    let s = span.to_ne_bytes();
    let bytes = [op, arg0, arg1, 0, s[0], s[1], s[2], s[3], 0, 0, 0, 0];
    // One unaligned store instead of the slice-extension machinery, which
    // costs hundreds of instructions per record unoptimised.
    buf.reserve(RECORD_LEN);
    let len = buf.len();
    // SAFETY: `reserve` made room for RECORD_LEN more bytes past `len`, and
    // they are written before the length covers them.
    unsafe {
        buf.as_mut_ptr()
            .add(len)
            .cast::<[u8; RECORD_LEN]>()
            .write_unaligned(bytes);
        buf.set_len(len + RECORD_LEN);
    }
}

/// Writes the record's text length once the text that follows it is written.
fn finish_text(buf: &mut [u8], at: usize) {
    let len = (buf.len() - at - RECORD_LEN) as u32;
    buf[at + R_LEN..at + RECORD_LEN].copy_from_slice(&len.to_ne_bytes());
}

/// The input in one pass, with an explicit stack of iterators.
fn encode(stream: TokenStream) -> Input {
    let mut buf = Vec::with_capacity(1024);
    buf.extend_from_slice(&WIRE_MAGIC.to_ne_bytes());
    buf.extend_from_slice(&WIRE_VERSION.to_ne_bytes());
    buf.extend_from_slice(&[0, 0]);
    let mut spans = Vec::with_capacity(64);
    spans.push(Span::call_site());
    spans.push(Span::mixed_site());
    let mut trees = Vec::with_capacity(64);
    trees.push(None);
    trees.push(None);
    let mut stack = vec![stream.into_iter()];
    while let Some(top) = stack.last_mut() {
        let handle = spans.len() as u32;
        match top.next() {
            None => {
                stack.pop();
                if !stack.is_empty() {
                    record(&mut buf, OP_GROUP_CLOSE, 0, 0, 0);
                }
            }
            Some(TokenTree::Group(group)) => {
                let delimiter = match group.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                };
                spans.push(group.span());
                record(&mut buf, OP_GROUP_OPEN, delimiter, 0, handle);
                stack.push(group.stream().into_iter());
                trees.push(Some(TokenTree::Group(group)));
            }
            Some(TokenTree::Ident(ident)) => {
                spans.push(ident.span());
                let at = buf.len();
                record(&mut buf, OP_IDENT, 0, 0, handle);
                let _ = write!(buf, "{ident}");
                let text = at + RECORD_LEN;
                if buf[text..].starts_with(b"r#") {
                    buf.drain(text..text + 2);
                    buf[at + R_ARG0] = 1;
                }
                finish_text(&mut buf, at);
                trees.push(Some(TokenTree::Ident(ident)));
            }
            Some(TokenTree::Punct(punct)) => {
                spans.push(punct.span());
                let spacing = match punct.spacing() {
                    Spacing::Alone => 0,
                    Spacing::Joint => 1,
                };
                record(&mut buf, OP_PUNCT, punct.as_char() as u8, spacing, handle);
                trees.push(Some(TokenTree::Punct(punct)));
            }
            Some(TokenTree::Literal(literal)) => {
                spans.push(literal.span());
                let at = buf.len();
                record(&mut buf, OP_LITERAL, 0, 0, handle);
                let _ = write!(buf, "{literal}");
                finish_text(&mut buf, at);
                trees.push(Some(TokenTree::Literal(literal)));
            }
        }
    }
    Input { buf, spans, trees }
}

/// `rebuild`, with any panic of the compiler's constructors (an identifier
/// it refuses, say) turned into an internal-fault error.
fn rebuild_guarded(bytes: &[u8], input: &Input) -> TokenStream {
    match panic::catch_unwind(AssertUnwindSafe(|| rebuild(bytes, input))) {
        Ok(Ok(tokens)) => tokens,
        Ok(Err(fault)) => internal_error(&format!("malformed answer from the core: {fault}")),
        Err(payload) => {
            let what = payload
                .downcast_ref::<&str>()
                .map(|s| s.to_string())
                .or_else(|| payload.downcast_ref::<String>().cloned())
                .unwrap_or_default();
            internal_error(&format!("the core's answer could not be rebuilt: {what}"))
        }
    }
}

fn u32_at(bytes: &[u8], at: usize) -> u32 {
    u32::from_ne_bytes([bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]])
}

/// What an answer's records build. The walk over the wire bytes checks
/// every length, op and handle once, and hands each token to the sink: the
/// compiler's token constructors here, a plain recorder in the tests.
trait AnswerSink {
    fn open(&mut self, delimiter: Delimiter, span: u32);
    fn close(&mut self);
    fn ident(&mut self, text: &str, raw: bool, span: u32);
    fn punct(&mut self, ch: char, spacing: Spacing, span: u32);
    /// A literal by its source text, with the core's hint about it (a
    /// LITERAL_* value or 0, and for an integer its suffix number).
    fn literal(&mut self, text: &str, hint: u8, suffix: u8, span: u32);
    /// A string literal whose bytes `prefix.len()..` up to `suffix` show the
    /// input group `group` in the core's words.
    fn shown(&mut self, prefix: &str, shown: &str, suffix: &str, group: u32, span: u32);
    /// The input tree of `handle` (at least 2), unchanged.
    fn input_tree(&mut self, handle: u32);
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

/// The `len` bytes of text at `pos`, if they lie inside `bytes` (which
/// `pos` does not pass) and are UTF-8.
fn text_at(bytes: &[u8], pos: usize, len: usize) -> Option<&str> {
    if len > bytes.len() - pos {
        return None;
    }
    std::str::from_utf8(&bytes[pos..pos + len]).ok()
}

/// Whether a literal record's hint and suffix number fit its text.
fn literal_hint_fits(hint: u8, suffix: u8, text: &str) -> bool {
    match hint {
        0 => suffix == 0,
        LITERAL_PLAIN_STRING => {
            suffix == 0 && text.len() >= 2 && text.starts_with('"') && text.ends_with('"')
        }
        LITERAL_INTEGER => (suffix as usize) < INTEGER_SUFFIXES.len(),
        _ => false,
    }
}

/// Walks an answer, every length, op and handle checked, in one pass.
fn walk_answer(bytes: &[u8], span_count: usize, sink: &mut impl AnswerSink) -> Result<(), String> {
    let end = bytes.len();
    if end < HEADER_LEN
        || u32_at(bytes, 0) != WIRE_MAGIC
        || u16::from_ne_bytes([bytes[4], bytes[5]]) != WIRE_VERSION
    {
        return Err("bad header".into());
    }
    let mut depth = 0usize;
    let mut pos = HEADER_LEN;
    // This runs unoptimised, once per output token, where every helper call
    // counts: plain indexing, one match per record, each arm checking its
    // record and handing it on; whatever fails a check ends the walk.
    while pos < end {
        let at = pos;
        // The record's fields in the order of WireRecord (asserted above).
        let &[op, arg0, arg1, _, s0, s1, s2, s3, l0, l1, l2, l3, ..] = &bytes[pos..] else {
            return Err(format!("truncated record at byte {at}"));
        };
        let span = u32::from_ne_bytes([s0, s1, s2, s3]);
        let len = u32::from_ne_bytes([l0, l1, l2, l3]) as usize;
        pos += RECORD_LEN;
        if span as usize >= span_count {
            return Err(format!("span handle out of range at byte {at}"));
        }
        let fault = match op {
            OP_PUNCT => {
                if len == 0 && PUNCT_CHARS[arg0 as usize] && arg1 < 2 {
                    let spacing = if arg1 == 0 {
                        Spacing::Alone
                    } else {
                        Spacing::Joint
                    };
                    sink.punct(arg0 as char, spacing, span);
                    continue;
                }
                "bad punctuation record"
            }
            OP_IDENT => match text_at(bytes, pos, len) {
                Some(text) if arg0 < 2 && !text.is_empty() => {
                    pos += len;
                    sink.ident(text, arg0 == 1, span);
                    continue;
                }
                _ => "bad identifier record",
            },
            OP_LITERAL => match text_at(bytes, pos, len) {
                Some(text) if !text.is_empty() && literal_hint_fits(arg0, arg1, text) => {
                    pos += len;
                    sink.literal(text, arg0, arg1, span);
                    continue;
                }
                _ => "bad literal record",
            },
            OP_GROUP_OPEN => {
                let delimiter = match arg0 {
                    0 => Some(Delimiter::Parenthesis),
                    1 => Some(Delimiter::Brace),
                    2 => Some(Delimiter::Bracket),
                    3 => Some(Delimiter::None),
                    _ => None,
                };
                match delimiter {
                    Some(delimiter) if len == 0 => {
                        depth += 1;
                        sink.open(delimiter, span);
                        continue;
                    }
                    _ => "bad group record",
                }
            }
            OP_GROUP_CLOSE => {
                if len == 0 && depth > 0 {
                    depth -= 1;
                    sink.close();
                    continue;
                }
                "group close without open, or with text"
            }
            OP_INPUT_TREE => {
                if len == 0 && span >= 2 && arg0 == 0 && arg1 == 0 {
                    sink.input_tree(span);
                    continue;
                }
                "bad input-tree record"
            }
            OP_SHOWN_STRING => {
                if end - pos < SHOWN_LEN {
                    return Err(format!("truncated shown-token record at byte {at}"));
                }
                let group = u32_at(bytes, pos);
                let offset = u32_at(bytes, pos + 4) as usize;
                let length = u32_at(bytes, pos + 8) as usize;
                pos += SHOWN_LEN;
                let Some(text) = text_at(bytes, pos, len) else {
                    return Err(format!("bad shown-token text at byte {at}"));
                };
                pos += len;
                let end_of_shown = offset.checked_add(length);
                let (Some(prefix), Some(middle), Some(suffix)) = (
                    text.get(..offset),
                    end_of_shown.and_then(|e| text.get(offset..e)),
                    end_of_shown.and_then(|e| text.get(e..)),
                ) else {
                    return Err(format!("shown-token range outside its text at byte {at}"));
                };
                if group as usize >= span_count {
                    return Err(format!("shown-token handle out of range at byte {at}"));
                }
                sink.shown(prefix, middle, suffix, group, span);
                continue;
            }
            _ => "unknown op",
        };
        return Err(format!("{fault} at byte {at}"));
    }
    if depth != 0 {
        return Err("groups left open at the end".into());
    }
    Ok(())
}

/// Builds the compiler's tokens from an answer. The trees of the innermost
/// open group are kept apart from those of the groups around it, so adding
/// a tree is one push.
struct CompilerTokens<'a> {
    spans: &'a [Span],
    trees: &'a [Option<TokenTree>],
    current: Vec<TokenTree>,
    around: Vec<(Vec<TokenTree>, Delimiter, Span)>,
}

impl AnswerSink for CompilerTokens<'_> {
    fn open(&mut self, delimiter: Delimiter, span: u32) {
        let outer = std::mem::take(&mut self.current);
        self.around
            .push((outer, delimiter, self.spans[span as usize]));
    }

    fn close(&mut self) {
        if let Some((outer, delimiter, span)) = self.around.pop() {
            let trees = std::mem::replace(&mut self.current, outer);
            let mut group = Group::new(delimiter, trees.into_iter().collect());
            group.set_span(span);
            self.current.push(TokenTree::Group(group));
        }
    }

    fn input_tree(&mut self, handle: u32) {
        if let Some(Some(tree)) = self.trees.get(handle as usize) {
            self.current.push(tree.clone());
        }
    }

    fn ident(&mut self, text: &str, raw: bool, span: u32) {
        let span = self.spans[span as usize];
        let ident = if raw {
            Ident::new_raw(text, span)
        } else {
            Ident::new(text, span)
        };
        self.current.push(TokenTree::Ident(ident));
    }

    fn punct(&mut self, ch: char, spacing: Spacing, span: u32) {
        let mut punct = Punct::new(ch, spacing);
        punct.set_span(self.spans[span as usize]);
        self.current.push(TokenTree::Punct(punct));
    }

    fn literal(&mut self, text: &str, hint: u8, suffix: u8, span: u32) {
        let literal = match hint {
            // The core found what rebuild_literal would: take the short way.
            LITERAL_PLAIN_STRING => Some(Literal::string(&text[1..text.len() - 1])),
            LITERAL_INTEGER => {
                hinted_integer(text, suffix as usize).or_else(|| rebuild_literal(text))
            }
            _ => rebuild_literal(text),
        };
        match literal {
            Some(mut literal) => {
                literal.set_span(self.spans[span as usize]);
                self.current.push(TokenTree::Literal(literal));
            }
            None => self.current.extend(compile_error(&format!(
                "quillet_proc_macros internal fault: the core produced the literal `{text}`, which does not lex as one literal"
            ))),
        }
    }

    fn shown(&mut self, prefix: &str, shown: &str, suffix: &str, group: u32, span: u32) {
        // The compiler's own display of the input group, with its spacing.
        let display = match self.trees.get(group as usize) {
            Some(Some(TokenTree::Group(group))) => group.to_string(),
            _ => shown.to_string(),
        };
        let mut value = String::with_capacity(prefix.len() + display.len() + suffix.len());
        value.push_str(prefix);
        value.push_str(&display);
        value.push_str(suffix);
        let mut literal = Literal::string(&value);
        literal.set_span(self.spans[span as usize]);
        self.current.push(TokenTree::Literal(literal));
    }
}

/// The answer as the compiler's tokens, or what was wrong with it.
fn rebuild(bytes: &[u8], input: &Input) -> Result<TokenStream, String> {
    let mut sink = CompilerTokens {
        spans: &input.spans,
        trees: &input.trees,
        current: Vec::with_capacity(64),
        around: Vec::new(),
    };
    walk_answer(bytes, input.spans.len(), &mut sink)?;
    if !sink.around.is_empty() {
        return Err("groups left open at the end".into());
    }
    Ok(sink.current.into_iter().collect())
}

/// The literal with this source text: typed constructors for the common
/// plain strings and integers, the compiler's lexer for everything else.
fn rebuild_literal(text: &str) -> Option<Literal> {
    let bytes = text.as_bytes();
    let first = *bytes.first()?;
    if first == b'"' && bytes.len() >= 2 && bytes[bytes.len() - 1] == b'"' {
        let body = &text[1..text.len() - 1];
        if !body.contains(['\\', '"', '\r']) {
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
    let end = text
        .find(|c: char| !c.is_ascii_digit())
        .unwrap_or(text.len());
    let value: u128 = text[..end].parse().ok()?;
    let suffix = INTEGER_SUFFIXES
        .iter()
        .position(|known| *known == &text[end..])?;
    typed_integer(value, suffix)
}

/// An integer literal the core hinted at: digits, then suffix number `suffix`.
fn hinted_integer(text: &str, suffix: usize) -> Option<Literal> {
    let digits = text.get(
        ..text
            .len()
            .checked_sub(INTEGER_SUFFIXES.get(suffix)?.len())?,
    )?;
    typed_integer(digits.parse().ok()?, suffix)
}

/// The typed literal of `value` with suffix number `suffix`, if it fits.
fn typed_integer(value: u128, suffix: usize) -> Option<Literal> {
    Some(match suffix {
        0 => Literal::u128_unsuffixed(value),
        1 => Literal::usize_suffixed(value.try_into().ok()?),
        2 => Literal::u8_suffixed(value.try_into().ok()?),
        3 => Literal::u16_suffixed(value.try_into().ok()?),
        4 => Literal::u32_suffixed(value.try_into().ok()?),
        5 => Literal::u64_suffixed(value.try_into().ok()?),
        6 => Literal::u128_suffixed(value),
        7 => Literal::isize_suffixed(value.try_into().ok()?),
        8 => Literal::i8_suffixed(value.try_into().ok()?),
        9 => Literal::i16_suffixed(value.try_into().ok()?),
        10 => Literal::i32_suffixed(value.try_into().ok()?),
        11 => Literal::i64_suffixed(value.try_into().ok()?),
        12 => Literal::i128_suffixed(value.try_into().ok()?),
        _ => return None,
    })
}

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
    #[derive(Default)]
    struct Recorder(String);

    impl AnswerSink for Recorder {
        fn open(&mut self, _: Delimiter, span: u32) {
            self.0 += &format!("( @{span} ");
        }
        fn close(&mut self) {
            self.0 += ") ";
        }
        fn ident(&mut self, text: &str, raw: bool, span: u32) {
            self.0 += &format!("{}{text}@{span} ", if raw { "r#" } else { "" });
        }
        fn punct(&mut self, ch: char, spacing: Spacing, span: u32) {
            self.0 += &format!(
                "{ch}{}@{span} ",
                if spacing == Spacing::Joint { "j" } else { "" }
            );
        }
        fn literal(&mut self, text: &str, hint: u8, suffix: u8, span: u32) {
            if hint == 0 {
                self.0 += &format!("{text}@{span} ");
            } else {
                self.0 += &format!("{text}~{hint}.{suffix}@{span} ");
            }
        }
        fn shown(&mut self, prefix: &str, shown: &str, suffix: &str, group: u32, span: u32) {
            self.0 += &format!("[{prefix}|{shown}#{group}|{suffix}]@{span} ");
        }
        fn input_tree(&mut self, handle: u32) {
            self.0 += &format!("<input {handle}> ");
        }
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
        let mut recorder = Recorder::default();
        walk_answer(bytes, 8, &mut recorder).map(|()| recorder.0)
    }

    #[test]
    fn a_well_formed_answer_is_walked_in_order() {
        assert_eq!(
            walk(&good_answer()).unwrap(),
            "( @2 r#x@3 +j@4 \"s\"@5 ) [found |[a]#2| here]@0 "
        );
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
