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
//! Written in the manner of `toolchain/cxx.rs` (see there); the system calls
//! are declared here by hand, the few that std does not offer.

use crate::cxx::{occurs_at, words};

/// Where the jobserver is, as `MAKEFLAGS` names it.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum Address {
    /// A pipe's read and write descriptors (Unix).
    Pipe(i32, i32),
    /// A named pipe's path (Unix).
    Fifo(&'static str),
    /// A semaphore's name (Windows), or any other value.
    Named(&'static str),
}

/// The variables that may name the jobserver, in the order read.
pub const VARS: &[&str] = &["CARGO_MAKEFLAGS", "MAKEFLAGS", "MFLAGS"];

/// The jobserver that `makeflags` names: its last `--jobserver-auth=` or
/// `--jobserver-fds=` word.
pub fn address(makeflags: &'static str) -> Option<Address> {
    let words_of = crate::cxx::list(8);
    words(makeflags, words_of);
    let mut value = "";
    for word in words_of.iter() {
        for option in &["--jobserver-auth=", "--jobserver-fds="] {
            if occurs_at(word, 0, option) {
                value = &word[option.len()..];
            }
        }
    }
    if value.is_empty() {
        return None;
    }
    if occurs_at(value, 0, "fifo:") {
        return match &value[5..] {
            "" => None,
            path => Some(Address::Fifo(path)),
        };
    }
    let bytes = value.as_bytes();
    let mut comma: usize = 0;
    while comma < bytes.len() && bytes[comma] != b',' {
        comma += 1;
    }
    if comma < bytes.len() {
        if let (Some(read), Some(write)) =
            (descriptor(&value[..comma]), descriptor(&value[comma + 1..]))
        {
            return Some(Address::Pipe(read, write));
        }
    }
    Some(Address::Named(value))
}

/// A file descriptor's number: decimal digits (make writes `-1` or `-2` for
/// a jobserver it does not pass on).
fn descriptor(text: &str) -> Option<i32> {
    if text.is_empty() || text.len() > 9 {
        return None;
    }
    let mut n: i32 = 0;
    for digit in text.as_bytes() {
        if !digit.is_ascii_digit() {
            return None;
        }
        n = n * 10 + (*digit - b'0') as i32;
    }
    Some(n)
}

/// A jobserver reached.
pub struct Jobserver(os::Os);

/// The jobserver at `address`, if this system can reach it there.
pub fn connect(address: Address) -> Option<Jobserver> {
    os::connect(address).map(Jobserver)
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
    use std::fs::File;
    use std::io::{Read, Write};
    use std::mem::ManuallyDrop;
    use std::os::raw::{c_int, c_short};
    use std::os::unix::fs::FileTypeExt;
    use std::os::unix::io::{AsRawFd, FromRawFd};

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

    const POLLIN: c_short = 1;

    extern "C" {
        fn poll(fds: *mut PollFd, count: PollCount, timeout_ms: c_int) -> c_int;
    }

    /// The pipe's two ends, never closed: they are cargo's (or the
    /// opened named pipe, left to the exit to close).
    pub struct Os {
        read: ManuallyDrop<File>,
        write: ManuallyDrop<File>,
    }

    pub fn connect(address: Address) -> Option<Os> {
        let (read, write) = match address {
            Address::Pipe(read, write) => unsafe {
                // Descriptors cargo passed on, or numbers nothing holds
                // (`metadata` then fails), read before this process opens
                // any file that could take those numbers.
                (
                    ManuallyDrop::new(File::from_raw_fd(read)),
                    ManuallyDrop::new(File::from_raw_fd(write)),
                )
            },
            Address::Fifo(path) => {
                // Opened for writing too, so that opening does not wait
                // for a writer.
                let file = match std::fs::OpenOptions::new()
                    .read(true)
                    .write(true)
                    .open(path)
                {
                    Ok(file) => ManuallyDrop::new(file),
                    Err(e) => {
                        let _ = ManuallyDrop::new(e);
                        return None;
                    }
                };
                let write = match file.try_clone() {
                    Ok(write) => ManuallyDrop::new(write),
                    Err(e) => {
                        let _ = ManuallyDrop::new(e);
                        return None;
                    }
                };
                (file, write)
            }
            Address::Named(_) => return None,
        };
        if is_pipe(&read) && is_pipe(&write) {
            Some(Os { read, write })
        } else {
            None
        }
    }

    fn is_pipe(file: &File) -> bool {
        match file.metadata() {
            Ok(metadata) => metadata.file_type().is_fifo(),
            Err(e) => {
                let _ = ManuallyDrop::new(e);
                false
            }
        }
    }

    impl Os {
        /// Waits up to `wait_ms` for the pipe to hold a byte, then reads
        /// one. Another client may take the byte first; the read then
        /// waits for the next token given back, as make's own clients do.
        pub fn acquire(&self, wait_ms: u32) -> Option<u8> {
            let mut fd = PollFd {
                fd: self.read.as_raw_fd(),
                events: POLLIN,
                revents: 0,
            };
            let ready = unsafe { poll(&mut fd, 1, wait_ms as c_int) };
            if ready != 1 || fd.revents & POLLIN == 0 {
                return None;
            }
            let mut token = [0u8; 1];
            let mut read: &File = &self.read;
            match read.read(&mut token) {
                Ok(1) => Some(token[0]),
                Ok(_) => None,
                Err(e) => {
                    let _ = ManuallyDrop::new(e);
                    None
                }
            }
        }

        pub fn release(&self, token: u8) {
            let mut write: &File = &self.write;
            if let Err(e) = write.write(&[token]) {
                let _ = ManuallyDrop::new(e);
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
            Address::Named(name) if !crate::cxx::contains(name, "\0") => name,
            _ => return None,
        };
        let name = crate::cxx::cat(&[name, "\0"]);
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
