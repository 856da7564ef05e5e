//! The hooks the core runs on. The core is freestanding: it has no
//! allocator and no way to report a fault of its own, so every call hands it
//! a [`QuilletHost`] whose callbacks take memory from Rust's global
//! allocator and turn an internal fault (a broken contract inside the core,
//! or memory exhausted) into a message on stderr and an abort. The answer's
//! buffer is one of those blocks; it goes back through `quillet_free_expansion`
//! with the same host.

use std::alloc::Layout;
use std::ffi::c_void;
use std::mem::{align_of, size_of};

/// `size` bytes aligned to 16, or null when memory is exhausted.
type AllocFn = extern "C" fn(ctx: *mut c_void, size: usize) -> *mut c_void;
/// Hands back a block from `alloc` with the size it was asked for.
type ReleaseFn = extern "C" fn(ctx: *mut c_void, block: *mut c_void, size: usize);
/// Reports an internal fault; does not return.
type FatalFn = extern "C" fn(ctx: *mut c_void, message: *const u8, len: usize);
/// Joins two span handles.
type JoinFn = extern "C" fn(ctx: *mut c_void, a: u32, b: u32) -> u32;
/// Grows or shrinks a block from `alloc`, moving it if need be; null leaves
/// it as it was.
type ResizeFn =
    extern "C" fn(ctx: *mut c_void, block: *mut c_void, old: usize, new: usize) -> *mut c_void;

/// The host hooks, as `QuilletHost` in `src/base/base.hpp`: where the core's
/// memory comes from and where an internal fault goes.
#[repr(C)]
pub(super) struct QuilletHost {
    pub(super) ctx: *mut c_void,
    pub(super) alloc: AllocFn,
    pub(super) release: ReleaseFn,
    pub(super) fatal: FatalFn,
    /// None here, since the compiler's spans do not join (null on the C
    /// side).
    pub(super) join: Option<JoinFn>,
    /// The answer grows this way.
    pub(super) resize: Option<ResizeFn>,
}

// The layout, checked at compile time: in a `repr(C)` struct whose six
// fields each have the size and alignment of a pointer, field i lies at i
// pointers, as the C side's six pointers do. (Function pointers cannot be
// read back as bytes at compile time, as the wire structs are; the test
// below checks the offsets themselves.)
const _: () = {
    const WORD: usize = size_of::<usize>();
    const fn word_sized<T>() -> bool {
        size_of::<T>() == WORD && align_of::<T>() == align_of::<usize>()
    }
    assert!(
        word_sized::<*mut c_void>()
            && word_sized::<AllocFn>()
            && word_sized::<ReleaseFn>()
            && word_sized::<FatalFn>()
            && word_sized::<Option<JoinFn>>()
            && word_sized::<Option<ResizeFn>>(),
        "a QuilletHost field is not the size of a pointer"
    );
    assert!(
        size_of::<QuilletHost>() == 6 * WORD,
        "QuilletHost is not the six pointers of base.hpp"
    );
};

/// The alignment the core's allocations need.
pub(super) const HOST_ALIGN: usize = 16;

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
pub(super) static HOST: QuilletHost = QuilletHost {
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

#[cfg(test)]
mod tests {
    use super::*;
    use std::mem::MaybeUninit;
    use std::ptr::addr_of;

    #[test]
    fn the_host_lies_out_as_six_pointers() {
        let host = MaybeUninit::<QuilletHost>::uninit();
        let base = host.as_ptr();
        // SAFETY: the places are only named to take their addresses; nothing
        // is read from the uninitialised value.
        let fields = unsafe {
            [
                addr_of!((*base).ctx) as usize,
                addr_of!((*base).alloc) as usize,
                addr_of!((*base).release) as usize,
                addr_of!((*base).fatal) as usize,
                addr_of!((*base).join) as usize,
                addr_of!((*base).resize) as usize,
            ]
        };
        for (i, field) in fields.iter().enumerate() {
            assert_eq!(field - base as usize, i * size_of::<usize>(), "field {i}");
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
