//! cargo's jobserver, from the client's side: how many of the core's
//! compiles may run at once while cargo runs other jobs beside the build
//! script. cargo hands every job one token implicitly (the build script's
//! runs its first compile); each further compile runs on a token taken from
//! the jobserver, given back when it ends, whether it failed or not. With
//! no jobserver, the build script runs up to `NUM_JOBS` compiles.
//!
//! cargo names the jobserver in `CARGO_MAKEFLAGS` (make's `MAKEFLAGS` and
//! `MFLAGS` are read after it): `--jobserver-auth=R,W` (or the older
//! `--jobserver-fds=R,W`), a pipe whose two ends the build script inherits
//! as file descriptors R and W; `--jobserver-auth=fifo:PATH`, a named pipe;
//! on Windows `--jobserver-auth=NAME`, a named semaphore. A token is a byte
//! read from the pipe and written back, or a count of the semaphore. The
//! descriptors may be closed (cargo does not always pass them on): a
//! jobserver that cannot be reached leaves `NUM_JOBS`.
//!
//! The system calls are declared here by hand (no dependency offers them
//! more cheaply): on Unix `poll`, `read`, `write` and `open`, which are
//! cheaper for the build script's compile than std's files; on Windows
//! kernel32's semaphore functions.
//!
//! Written to the rules of `toolchain/text.rs`.

use crate::text::{decimal, find_byte, list, occurs_at, words};

/// Where the jobserver is, as `MAKEFLAGS` names it.
#[derive(Clone, Copy)]
#[cfg_attr(test, derive(Debug, PartialEq, Eq))]
pub enum Address {
    /// A pipe's read and write descriptors (Unix).
    Pipe(i32, i32),
    /// A named pipe's path (Unix).
    Fifo(&'static str),
    /// A semaphore's name (Windows), or any other value.
    #[cfg_attr(not(windows), allow(dead_code))]
    Named(&'static str),
}

/// The variables that may name the jobserver, in the order read.
pub const VARS: &[&str] = &["CARGO_MAKEFLAGS", "MAKEFLAGS", "MFLAGS"];

/// The options that name the jobserver: make's, and its older one.
const OPTIONS: &[&str] = &["--jobserver-auth=", "--jobserver-fds="];

/// The jobserver that `makeflags` names: its last `--jobserver-auth=` or
/// `--jobserver-fds=` word.
pub fn address(makeflags: &'static str) -> Option<Address> {
    let words_of = list(8);
    words(makeflags, words_of);
    let mut value = "";
    for word in words_of.iter() {
        for option in OPTIONS {
            if occurs_at(word, 0, option) {
                value = &word[option.len()..word.len()];
            }
        }
    }
    if value.is_empty() {
        return None;
    }
    if occurs_at(value, 0, "fifo:") {
        return match &value[5..value.len()] {
            "" => None,
            path => Some(Address::Fifo(path)),
        };
    }
    let comma = find_byte(value, 0, b',');
    if comma < value.len() {
        let read = decimal(&value[0..comma]);
        let write = decimal(&value[comma + 1..value.len()]);
        if let (Some(read), Some(write)) = (read, write) {
            if read <= 0x7fff_ffff && write <= 0x7fff_ffff {
                return Some(Address::Pipe(read as i32, write as i32));
            }
        }
    }
    Some(Address::Named(value))
}

/// A jobserver reached.
pub struct Jobserver(os::Os);

/// The jobserver at `address`, if this system can reach it there.
#[allow(clippy::manual_map)] // `map` would cost the build script's compile more
pub fn connect(address: Address) -> Option<Jobserver> {
    match os::connect(address) {
        Some(os) => Some(Jobserver(os)),
        None => None,
    }
}

impl Jobserver {
    /// A token, if one comes within `wait_ms` milliseconds (the caller's
    /// pause between looks at its running compiles).
    pub fn acquire(&self, wait_ms: u32) -> Option<u8> {
        self.0.acquire(wait_ms)
    }

    /// Gives back a token [`Jobserver::acquire`] gave.
    pub fn release(&self, token: u8) {
        self.0.release(token)
    }
}

#[cfg(unix)]
mod os {
    use super::Address;
    use std::os::raw::{c_int, c_short, c_void};

    #[repr(C)]
    struct PollFd {
        fd: c_int,
        events: c_short,
        revents: c_short,
    }

    #[cfg(any(target_os = "linux", target_os = "android"))]
    type PollCount = std::os::raw::c_ulong;
    #[cfg(not(any(target_os = "linux", target_os = "android")))]
    type PollCount = std::os::raw::c_uint;

    const POLLIN: c_short = 0x1;
    const POLLNVAL: c_short = 0x20;
    const O_RDWR: c_int = 2;

    extern "C" {
        fn poll(fds: *mut PollFd, count: PollCount, timeout_ms: c_int) -> c_int;
        fn read(fd: c_int, buffer: *mut c_void, count: usize) -> isize;
        fn write(fd: c_int, buffer: *const c_void, count: usize) -> isize;
        fn open(path: *const u8, flags: c_int, ...) -> c_int;
        fn lseek(fd: c_int, offset: Offset, whence: c_int) -> Offset;
    }

    /// `off_t`: `long` on Linux, 64 bits on the other 64-bit hosts.
    #[cfg(any(
        target_os = "linux",
        target_os = "android",
        target_pointer_width = "64"
    ))]
    type Offset = std::os::raw::c_long;
    #[cfg(not(any(
        target_os = "linux",
        target_os = "android",
        target_pointer_width = "64"
    )))]
    type Offset = i64;

    const SEEK_CUR: c_int = 1;

    /// The pipe's two descriptors, never closed: they are cargo's (or the
    /// named pipe's, left to the exit to close).
    pub struct Os {
        read: c_int,
        write: c_int,
    }

    pub fn connect(address: Address) -> Option<Os> {
        let (read, write) = match address {
            Address::Pipe(read, write) => (read, write),
            Address::Fifo(path) => {
                // Opened for writing too, so that opening does not wait
                // for a writer.
                let path = crate::text::cat(&[path, "\0"]);
                let fd = unsafe { open(path.as_ptr(), O_RDWR) };
                (fd, fd)
            }
            Address::Named(_) => return None,
        };
        if read < 0 || write < 0 || !pipe(read) || !pipe(write) {
            return None;
        }
        Some(Os { read, write })
    }

    /// Whether `fd` is open, and a pipe (which cannot seek): cargo does not
    /// always pass its descriptors on, and then their numbers are closed
    /// (they are read before this process opens any file that could take
    /// them) or, passed on by another process, something else.
    fn pipe(fd: c_int) -> bool {
        let mut poll_fd = PollFd {
            fd,
            events: 0,
            revents: 0,
        };
        unsafe {
            poll(&mut poll_fd, 1, 0) >= 0
                && poll_fd.revents & POLLNVAL == 0
                && lseek(fd, 0, SEEK_CUR) < 0
        }
    }

    impl Os {
        /// Waits up to `wait_ms` for the pipe to hold a byte, then reads
        /// one. Another client may take the byte first; the read then
        /// waits for the next token given back, as make's own clients do.
        pub fn acquire(&self, wait_ms: u32) -> Option<u8> {
            let mut fd = PollFd {
                fd: self.read,
                events: POLLIN,
                revents: 0,
            };
            let ready = unsafe { poll(&mut fd, 1, wait_ms as c_int) };
            if ready != 1 || fd.revents & POLLIN == 0 {
                return None;
            }
            let mut token: u8 = 0;
            match unsafe { read(self.read, &mut token as *mut u8 as *mut c_void, 1) } {
                1 => Some(token),
                _ => None,
            }
        }

        pub fn release(&self, token: u8) {
            unsafe {
                write(self.write, &token as *const u8 as *const c_void, 1);
            }
        }
    }
}

#[cfg(windows)]
mod os {
    use super::Address;
    use std::os::raw::c_void;

    #[link(name = "kernel32")]
    extern "system" {
        fn OpenSemaphoreA(desired_access: u32, inherit_handle: i32, name: *const u8)
            -> *mut c_void;
        fn WaitForSingleObject(handle: *mut c_void, milliseconds: u32) -> u32;
        fn ReleaseSemaphore(
            handle: *mut c_void,
            release_count: i32,
            previous_count: *mut i32,
        ) -> i32;
    }

    const SYNCHRONIZE: u32 = 0x0010_0000;
    const SEMAPHORE_MODIFY_STATE: u32 = 0x0002;
    const WAIT_OBJECT_0: u32 = 0;

    /// The semaphore, left to the exit to close.
    pub struct Os {
        semaphore: *mut c_void,
    }

    pub fn connect(address: Address) -> Option<Os> {
        let name = match address {
            Address::Named(name) if !crate::text::contains(name, "\0") => name,
            _ => return None,
        };
        let name = crate::text::cat(&[name, "\0"]);
        let semaphore =
            unsafe { OpenSemaphoreA(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, 0, name.as_ptr()) };
        if semaphore.is_null() {
            None
        } else {
            Some(Os { semaphore })
        }
    }

    impl Os {
        pub fn acquire(&self, wait_ms: u32) -> Option<u8> {
            if unsafe { WaitForSingleObject(self.semaphore, wait_ms) } == WAIT_OBJECT_0 {
                Some(0)
            } else {
                None
            }
        }

        pub fn release(&self, _token: u8) {
            unsafe {
                ReleaseSemaphore(self.semaphore, 1, std::ptr::null_mut());
            }
        }
    }
}

#[cfg(not(any(unix, windows)))]
mod os {
    use super::Address;

    pub enum Os {}

    pub fn connect(_address: Address) -> Option<Os> {
        None
    }

    impl Os {
        pub fn acquire(&self, _wait_ms: u32) -> Option<u8> {
            match *self {}
        }

        pub fn release(&self, _token: u8) {
            match *self {}
        }
    }
}
