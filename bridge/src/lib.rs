//! The compiler side of the host bridge of `quillet_proc_macros`, whose
//! macros call [`expand`]: the compiler's tokens go into one wire buffer,
//! one `extern "C"` call runs the C++ core on it, and the answer comes back
//! as the compiler's tokens. It is a crate of its own so that cargo compiles
//! it while the proc macro's build script compiles the core: a user's clean
//! build on two cores took 0.67 s where it took 0.75 s with this code
//! inside the proc macro (0.65 s and 0.77 s in another run). It is no use
//! on its own: the core it calls is linked into the proc macro, whose build
//! script builds it.
//!
//! The map, in the order of a call:
//!
//! | Module | What it holds |
//! |---|---|
//! | `host` | the hooks the core runs on: memory from Rust's allocator, internal faults to stderr and an abort |
//! | `wire` | the wire format's layouts (mirroring `src/wire/wire.hpp`, checked at compile time), the record reader and writer, the `extern "C"` call of `src/entry/entry.hpp` |
//! | `spans` | the span table: a handle for every input token, its span and its tree |
//! | `encode` | the compiler's tokens into the wire buffer |
//! | `walk` | the answer walk: every record checked once, each tree made as its stream asks for it |
//! | `tokens` | the compiler's trees the walk makes, identifiers interned once per answer |
//! | `literals` | literal texts into the compiler's literals |
//! | `errors` | aborted expansions, and internal faults as compile errors |
//!
//! This code runs unoptimised inside rustc (every call, overflow check and
//! move is real code there), so each token costs as little as possible: one
//! record write on the way in; on the way out one record read, its tree made
//! and handed straight to the stream the compiler builds, with no list of
//! our own between; and the heavy lifting (UTF-8 checks, formatting) is left
//! to std, which is always optimised. The few helpers of the per-token paths
//! are `#[inline(always)]`, which holds even unoptimised.

#![deny(clippy::undocumented_unsafe_blocks)]

extern crate proc_macro;

mod encode;
mod errors;
mod host;
mod literals;
mod spans;
mod tokens;
mod walk;
mod wire;

use proc_macro::TokenStream;

use errors::{internal_error, non_stream_answer};
use host::HOST;
use wire::{quillet_expand, quillet_free_expansion, Expansion, STATUS_OK};

/// One of the core's macros, as its row of the proc macro's
/// `src/macros/macros.def` gives it (the build script writes one constant
/// per row).
#[derive(Clone, Copy)]
pub struct MacroId {
    /// The number of its row, as the core's `MacroId` is.
    pub row: u32,
    /// Whether the core reads the texts of the input's identifiers and
    /// literals (the row's `reads_texts`). When it does not, they are sent
    /// without them: the core answers those tokens by handle, and formatting
    /// each one's text would be the costliest part of the encoding.
    pub reads_texts: bool,
}

/// Runs macro `id` of the core on `input`.
pub fn expand(id: MacroId, input: TokenStream) -> TokenStream {
    let input = encode::encode(input, id.reads_texts);
    let span_count = input.spans.entries.len();
    if input.wire.len() > u32::MAX as usize || span_count > u32::MAX as usize {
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
    // the call never unwinds (a fault aborts in the host's `fatal`).
    unsafe {
        quillet_expand(
            &HOST,
            id.row,
            input.wire.as_ptr(),
            input.wire.len(),
            span_count as u32,
            &mut out,
        );
    }
    let bytes: &[u8] = if out.data.is_null() || out.len == 0 {
        &[]
    } else {
        // SAFETY: the core filled data/len with a buffer it keeps alive until
        // quillet_free_expansion below.
        unsafe { std::slice::from_raw_parts(out.data, out.len) }
    };
    let result = if out.status == STATUS_OK {
        Ok(tokens::rebuild_guarded(bytes, &input))
    } else {
        non_stream_answer(out.status, bytes)
    };
    // SAFETY: `out` holds what the core put there, released exactly once
    // through the host it came from.
    unsafe { quillet_free_expansion(&HOST, &mut out) };
    match result {
        Ok(tokens) => tokens,
        Err(aborted) => aborted.raise(),
    }
}
