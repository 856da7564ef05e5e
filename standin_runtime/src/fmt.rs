//! The formatter that generated code writes through, its error type, and a fixed-capacity writer.

use crate::pmr::FormattingFlags;
use crate::Result;

/// Why a write failed.
#[derive(Debug, Copy, Clone, PartialEq, Eq)]
#[non_exhaustive]
pub enum Error {
    /// The writer has no room for the piece being written; nothing of that piece was written.
    NotEnoughSpace,
}

impl core::fmt::Display for Error {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        match self {
            Error::NotEnoughSpace => f.write_str("not enough space in the writer"),
        }
    }
}

impl core::error::Error for Error {}

/// Writes text into a byte buffer, or only measures it, carrying the flags of the placeholder
/// being written.
///
/// Every piece (a `write_str` call, or one formatted value) is written whole or not at all.
pub struct Formatter<'w> {
    buf: &'w mut [u8],
    len: &'w mut usize,
    measure: bool,
    flags: FormattingFlags,
}

impl<'w> Formatter<'w> {
    /// A formatter that only counts the bytes written into `len`.
    #[doc(hidden)]
    pub const fn __measuring(len: &'w mut usize) -> Self {
        Formatter {
            buf: &mut [],
            len,
            measure: true,
            flags: FormattingFlags::NEW,
        }
    }

    /// A formatter that writes into `buf` from the position `*len` on.
    #[doc(hidden)]
    pub const fn __writing(buf: &'w mut [u8], len: &'w mut usize) -> Self {
        Formatter {
            buf,
            len,
            measure: false,
            flags: FormattingFlags::NEW,
        }
    }

    /// A formatter over the same output, with other flags.
    pub const fn make_formatter(&mut self, flags: FormattingFlags) -> Formatter<'_> {
        Formatter {
            buf: &mut *self.buf,
            len: &mut *self.len,
            measure: self.measure,
            flags,
        }
    }

    /// Makes a `&mut Formatter` usable as the writer of [`writec!`](crate::writec).
    pub const fn borrow_mutably(&mut self) -> &mut Self {
        self
    }

    /// The flags of the placeholder that this formatter was made for.
    pub const fn flags(&self) -> FormattingFlags {
        self.flags
    }

    /// Writes `s`, or fails with [`Error::NotEnoughSpace`] writing nothing.
    pub const fn write_str(&mut self, s: &str) -> Result {
        self.write_utf8(s.as_bytes())
    }

    /// Writes `c`, or fails with [`Error::NotEnoughSpace`] writing nothing.
    pub const fn write_char(&mut self, c: char) -> Result {
        let (bytes, len) = crate::render::encode_utf8(c);
        self.write_utf8(bytes.split_at(len).0)
    }

    /// Whether `extra` more bytes fit.
    pub(crate) const fn has_room(&self, extra: usize) -> bool {
        self.measure || extra <= self.buf.len() - *self.len
    }

    pub(crate) const fn is_measuring(&self) -> bool {
        self.measure
    }

    /// `bytes` must be UTF-8 (or a run of whole characters of it).
    pub(crate) const fn write_utf8(&mut self, bytes: &[u8]) -> Result {
        if !self.has_room(bytes.len()) {
            return Err(Error::NotEnoughSpace);
        }
        if !self.measure {
            let mut i = 0;
            while i < bytes.len() {
                self.buf[*self.len + i] = bytes[i];
                i += 1;
            }
        }
        *self.len += bytes.len();
        Ok(())
    }
}

/// A writer with room for `N` bytes of text.
pub struct StrWriter<const N: usize> {
    buf: [u8; N],
    len: usize,
}

impl<const N: usize> StrWriter<N> {
    /// An empty writer.
    pub const fn new() -> Self {
        StrWriter {
            buf: [0; N],
            len: 0,
        }
    }

    /// The text written so far.
    pub const fn as_str(&self) -> &str {
        match core::str::from_utf8(self.buf.split_at(self.len).0) {
            Ok(s) => s,
            Err(_) => panic!("a StrWriter only ever holds whole UTF-8 text"),
        }
    }

    /// The number of bytes written so far.
    pub const fn len(&self) -> usize {
        self.len
    }

    /// Whether nothing has been written.
    pub const fn is_empty(&self) -> bool {
        self.len == 0
    }

    /// The number of bytes the writer can hold.
    pub const fn capacity(&self) -> usize {
        N
    }

    /// Forgets the text written so far.
    pub const fn clear(&mut self) {
        self.len = 0;
    }

    /// The writer itself, mutably borrowed: what [`writec!`](crate::writec) writes into.
    pub const fn borrow_mutably(&mut self) -> &mut Self {
        self
    }

    /// A formatter that appends to this writer.
    pub const fn make_formatter(&mut self, flags: FormattingFlags) -> Formatter<'_> {
        Formatter {
            buf: &mut self.buf,
            len: &mut self.len,
            measure: false,
            flags,
        }
    }
}

impl<const N: usize> Default for StrWriter<N> {
    fn default() -> Self {
        Self::new()
    }
}
