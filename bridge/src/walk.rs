//! The answer walk: one pass over the core's answer in which every length,
//! op and handle is checked once, and a [`TreeMaker`] makes each tree as the
//! stream it goes into asks for it. The compiler's tokens are made by the
//! maker in `tokens.rs`; the tests below walk with a plain recorder, over
//! buffers a faulty core could send.

use proc_macro::{Delimiter, Spacing};

use super::spans::FIRST_INPUT_HANDLE;
use super::wire::{
    header_fits, record_at, shown_token_at, u32_at, HEADER_SIZE, INTEGER_SUFFIXES, LITERAL_INTEGER,
    LITERAL_PLAIN_STRING, OP_GROUP_CLOSE, OP_GROUP_OPEN, OP_IDENT, OP_INPUT_TREE, OP_LITERAL,
    OP_PUNCT, OP_RESPANNED_TOKEN, OP_SHOWN_TOKEN, RECORD_SIZE, SHOWN_TOKEN_SIZE,
};

/// How an answer's trees are made. The walk over the wire bytes checks
/// every length, op and handle once and asks the maker for each tree: the
/// compiler's token constructors in the proc macro, a plain recorder in the
/// tests.
pub(super) trait TreeMaker<'a> {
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
    fn shown_token(
        &mut self,
        prefix: &str,
        shown: &str,
        suffix: &str,
        group: u32,
        span: u32,
    ) -> Self::Tree;
    /// The input tree of `handle` (at least [`FIRST_INPUT_HANDLE`]),
    /// unchanged, if there is one.
    fn input_tree(&mut self, handle: u32) -> Option<Self::Tree>;
    /// The input token (not a group) of `handle` (at least
    /// [`FIRST_INPUT_HANDLE`]) at `span`, if there is one.
    fn respanned_token(&mut self, handle: u32, span: u32) -> Option<Self::Tree>;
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
        let text_at = at.wrapping_add(RECORD_SIZE);
        if text_at > bytes.len() {
            if at != bytes.len() {
                self.fail("truncated record", at);
                return Step::Fault;
            }
            return Step::End;
        }
        // SAFETY: RECORD_SIZE bytes lie at `at` (checked above).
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
                if len == 0 && span >= FIRST_INPUT_HANDLE && record.arg0 == 0 && record.arg1 == 0 {
                    if let Some(tree) = self.maker.input_tree(span) {
                        return Step::Tree(tree);
                    }
                }
                self.fail("bad input-tree record", at);
            }
            OP_RESPANNED_TOKEN => {
                if len == 4 && record.arg0 == 0 && record.arg1 == 0 {
                    // SAFETY: the record's 4 bytes of text lie at `text_at`
                    // (its length was checked against the buffer above).
                    let handle = unsafe { u32_at(bytes, text_at) };
                    if handle >= FIRST_INPUT_HANDLE {
                        if let Some(tree) = self.maker.respanned_token(handle, span) {
                            return Step::Tree(tree);
                        }
                    }
                }
                self.fail("bad re-spanned input-token record", at);
            }
            OP_SHOWN_TOKEN => return self.shown_token(at),
            _ => self.fail("unknown op", at),
        }
        Step::Fault
    }

    /// The ShownToken record at `at`: its header, WireShownToken, then the
    /// value.
    fn shown_token(&mut self, at: usize) -> Step<M::Tree> {
        let bytes = self.bytes;
        // SAFETY: `step` checked that the record lies at `at`.
        let record = unsafe { record_at(bytes, at) };
        let len = record.len as usize;
        let shown_pos = at + RECORD_SIZE;
        if bytes.len() - shown_pos < SHOWN_TOKEN_SIZE
            || len > bytes.len() - shown_pos - SHOWN_TOKEN_SIZE
        {
            self.fail("truncated shown-token record", at);
            return Step::Fault;
        }
        // SAFETY: SHOWN_TOKEN_SIZE bytes lie at `shown_pos` (checked above).
        let shown = unsafe { shown_token_at(bytes, shown_pos) };
        let value_at = shown_pos + SHOWN_TOKEN_SIZE;
        self.pos = value_at + len;
        let text = match std::str::from_utf8(&bytes[value_at..value_at + len]) {
            Ok(text) => text,
            Err(_) => {
                self.fail("bad shown-token text", at);
                return Step::Fault;
            }
        };
        let group = shown.handle;
        let offset = shown.offset as usize;
        let end_of_shown = offset.checked_add(shown.length as usize);
        let (prefix, middle, suffix) = match (
            text.get(..offset),
            end_of_shown.and_then(|e| text.get(offset..e)),
            end_of_shown.and_then(|e| text.get(e..)),
        ) {
            (Some(prefix), Some(middle), Some(suffix)) => (prefix, middle, suffix),
            _ => {
                self.fail("shown-token range outside its text", at);
                return Step::Fault;
            }
        };
        if group as usize >= self.span_count {
            self.fail("shown-token handle out of range", at);
            return Step::Fault;
        }
        Step::Tree(
            self.maker
                .shown_token(prefix, middle, suffix, group, record.span),
        )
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
        let mut open: Vec<(Vec<M::Tree>, Delimiter, u32)> = vec![(Vec::new(), delimiter, span)];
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
        let text_at = at.wrapping_add(RECORD_SIZE);
        if text_at <= walk.bytes.len() {
            // SAFETY: RECORD_SIZE bytes lie at `at` (checked above).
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
                    let at = self.walk.pos - RECORD_SIZE;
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

/// Walks an answer, every length, op and handle checked, and makes its
/// trees with `maker`.
pub(super) fn walk_answer<'a, M: TreeMaker<'a>>(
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
        pos: HEADER_SIZE,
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

#[cfg(test)]
mod tests {
    //! The answer walk on buffers a faulty core could send: each one must be
    //! refused with a reason (which `expand` turns into a compile error at
    //! the call site), never accepted and never a panic.
    use super::*;
    use crate::wire::{
        put_record, set_text_len, start_buffer, ARG0_OFFSET, ARG1_OFFSET, LEN_OFFSET, OP_OFFSET,
        SPAN_OFFSET,
    };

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
        fn shown_token(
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
        fn respanned_token(&mut self, handle: u32, span: u32) -> Option<String> {
            Some(format!("<input {handle}>@{span} "))
        }
    }

    fn header() -> Vec<u8> {
        start_buffer()
    }

    fn text_record(buf: &mut Vec<u8>, op: u8, arg0: u8, span: u32, text: &str) {
        put_record(buf, op, arg0, 0, span);
        let at = buf.len() - RECORD_SIZE;
        buf.extend_from_slice(text.as_bytes());
        set_text_len(buf, at);
    }

    /// `(x + "s")` and a message showing group 2.
    fn good_answer() -> Vec<u8> {
        let mut buf = header();
        put_record(&mut buf, OP_GROUP_OPEN, 0, 0, 2);
        text_record(&mut buf, OP_IDENT, 1, 3, "x");
        put_record(&mut buf, OP_PUNCT, b'+', 1, 4);
        text_record(&mut buf, OP_LITERAL, 0, 5, "\"s\"");
        put_record(&mut buf, OP_GROUP_CLOSE, 0, 0, 0);
        put_record(&mut buf, OP_SHOWN_TOKEN, 0, 0, 0);
        let at = buf.len() - RECORD_SIZE;
        for v in [2u32, 6, 3] {
            buf.extend_from_slice(&v.to_ne_bytes());
        }
        buf.extend_from_slice(b"found [a] here");
        let len = (buf.len() - at - RECORD_SIZE - SHOWN_TOKEN_SIZE) as u32;
        buf[at + LEN_OFFSET..at + RECORD_SIZE].copy_from_slice(&len.to_ne_bytes());
        buf
    }

    fn walk(bytes: &[u8]) -> Result<String, String> {
        walk_answer(bytes, 8, Recorder)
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
                put_record(&mut bytes, OP_GROUP_OPEN, (level % 4) as u8, 0, 2);
                put_record(&mut bytes, OP_PUNCT, b'<', 0, 3);
                expected += "( @2 <@3 ";
            }
            text_record(&mut bytes, OP_IDENT, 0, 4, "x");
            expected += "x@4 ";
            for _ in 0..depth {
                put_record(&mut bytes, OP_PUNCT, b'>', 1, 5);
                put_record(&mut bytes, OP_GROUP_CLOSE, 0, 0, 0);
                expected += ">j@5 ) ";
            }
            put_record(&mut bytes, OP_PUNCT, b';', 0, 0);
            expected += ";@0 ";
            assert_eq!(walk(&bytes).unwrap(), expected, "{depth} levels");
            // Unbalanced either way, at that depth.
            let unclosed = bytes[..bytes.len() - 2 * RECORD_SIZE].to_vec();
            assert!(walk(&unclosed).is_err(), "{depth} levels, one left open");
            let mut extra = bytes.clone();
            put_record(&mut extra, OP_GROUP_CLOSE, 0, 0, 0);
            assert!(walk(&extra).is_err(), "{depth} levels, one closed twice");
            // A fault deep inside ends the walk.
            let mut bad = bytes.clone();
            let ident = HEADER_SIZE + depth * 2 * RECORD_SIZE;
            bad[ident + RECORD_SIZE] = 0xff;
            assert!(walk(&bad).is_err(), "{depth} levels, bad text inside");
        }
    }

    #[test]
    fn answer_records_are_checked_and_walked() {
        // An input tree, and literals with each hint.
        let mut good = header();
        put_record(&mut good, OP_INPUT_TREE, 0, 0, FIRST_INPUT_HANDLE);
        text_record(&mut good, OP_LITERAL, LITERAL_PLAIN_STRING, 3, "\"s\"");
        put_record(&mut good, OP_LITERAL, LITERAL_INTEGER, 2, 4);
        let at = good.len() - RECORD_SIZE;
        good.extend_from_slice(b"7u8");
        set_text_len(&mut good, at);
        put_record(&mut good, OP_RESPANNED_TOKEN, 0, 0, 1);
        let at = good.len() - RECORD_SIZE;
        good.extend_from_slice(&FIRST_INPUT_HANDLE.to_ne_bytes());
        set_text_len(&mut good, at);
        assert_eq!(
            walk(&good).unwrap(),
            "<input 2> \"s\"~1.0@3 7u8~2.2@4 <input 2>@1 "
        );

        // What is wrong, op, arguments, span, text; the handles in the
        // host's byte order, as the core writes them.
        let mixed_site = 1u32.to_ne_bytes();
        let first_input = FIRST_INPUT_HANDLE.to_ne_bytes();
        type Bad<'a> = (&'a str, u8, u8, u8, u32, &'a [u8]);
        let bad: [Bad; 9] = [
            (
                "re-spanned token at the mixed site",
                OP_RESPANNED_TOKEN,
                0,
                0,
                0,
                &mixed_site,
            ),
            (
                "re-spanned token without its handle",
                OP_RESPANNED_TOKEN,
                0,
                0,
                0,
                &first_input[..3],
            ),
            (
                "re-spanned token with arguments",
                OP_RESPANNED_TOKEN,
                1,
                0,
                0,
                &first_input,
            ),
            ("input tree at the call site", OP_INPUT_TREE, 0, 0, 0, b""),
            (
                "input tree at the mixed site",
                OP_INPUT_TREE,
                0,
                0,
                FIRST_INPUT_HANDLE - 1,
                b"",
            ),
            (
                "plain-string hint on a number",
                OP_LITERAL,
                LITERAL_PLAIN_STRING,
                0,
                2,
                b"1",
            ),
            (
                "plain-string hint with a suffix number",
                OP_LITERAL,
                LITERAL_PLAIN_STRING,
                1,
                2,
                b"\"s\"",
            ),
            (
                "suffix number out of range",
                OP_LITERAL,
                LITERAL_INTEGER,
                13,
                2,
                b"1",
            ),
            ("unknown hint", OP_LITERAL, 3, 0, 2, b"1"),
        ];
        for (what, op, arg0, arg1, span, text) in bad {
            let mut bytes = header();
            put_record(&mut bytes, op, arg0, arg1, span);
            let at = bytes.len() - RECORD_SIZE;
            bytes.extend_from_slice(text);
            set_text_len(&mut bytes, at);
            assert!(walk(&bytes).is_err(), "accepted an answer with {what}");
        }
    }

    #[test]
    fn every_corruption_is_refused() {
        let good = good_answer();
        let first = HEADER_SIZE;
        let mut cases: Vec<(&str, Vec<u8>)> = Vec::new();
        let mut with = |what: &'static str, edit: &dyn Fn(&mut Vec<u8>)| {
            let mut bytes = good.clone();
            edit(&mut bytes);
            cases.push((what, bytes));
        };
        with("bad magic", &|b| b[0] ^= 1);
        with("bad version", &|b| b[4] ^= 1);
        with("no header", &|b| b.truncate(3));
        with("truncated record", &|b| b.truncate(HEADER_SIZE + 5));
        with("unknown op", &|b| b[first + OP_OFFSET] = 99);
        with("bad delimiter", &|b| b[first + ARG0_OFFSET] = 7);
        with("span handle out of range", &|b| {
            b[first + SPAN_OFFSET] = 200
        });
        with("text past the end", &|b| {
            let at = first + RECORD_SIZE + LEN_OFFSET;
            b[at..at + 4].copy_from_slice(&1000u32.to_ne_bytes());
        });
        with("text on a group", &|b| b[first + LEN_OFFSET] = 1);
        with("bad raw flag", &|b| {
            b[first + RECORD_SIZE + ARG0_OFFSET] = 2
        });
        with("not UTF-8", &|b| b[first + 2 * RECORD_SIZE] = 0xff);
        with("bad punctuation", &|b| {
            b[first + 2 * RECORD_SIZE + 1 + ARG0_OFFSET] = b'a'
        });
        with("bad spacing", &|b| {
            b[first + 2 * RECORD_SIZE + 1 + ARG1_OFFSET] = 9
        });
        with("unclosed group", &|b| {
            b.truncate(HEADER_SIZE + 2 * RECORD_SIZE + 1 + RECORD_SIZE + RECORD_SIZE + 3)
        });
        with("close without open", &|b| {
            b[first + OP_OFFSET] = OP_GROUP_CLOSE
        });
        for (what, bytes) in &cases {
            assert!(walk(bytes).is_err(), "accepted an answer with {what}");
        }
        // The shown range must lie inside its text.
        let mut shown = good.clone();
        let at = shown.len() - 14 - SHOWN_TOKEN_SIZE + 4;
        shown[at..at + 4].copy_from_slice(&40u32.to_ne_bytes());
        assert!(
            walk(&shown).is_err(),
            "accepted a shown range outside its text"
        );
    }
}
