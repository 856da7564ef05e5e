//! The build script's logic (`toolchain/cxx.rs`, `jobserver.rs`,
//! `macros.rs`, `msvc.rs` and `text.rs`, the modules `build.rs` includes),
//! included here by path so that its choices for every host can be tested
//! on any machine: it reads only the variables it is given, and the files and
//! programs of the `System` it is given.

#[path = "../../../toolchain/cxx.rs"]
pub mod cxx;
#[path = "../../../toolchain/jobserver.rs"]
pub mod jobserver;
#[path = "../../../toolchain/macros.rs"]
pub mod macros;
#[path = "../../../toolchain/msvc.rs"]
pub mod msvc;
#[path = "../../../toolchain/text.rs"]
pub mod text;

#[cfg(test)]
mod fake;
#[cfg(test)]
mod jobserver_tests;
#[cfg(test)]
mod macros_tests;
#[cfg(test)]
mod msvc_tests;
#[cfg(test)]
mod tests;
#[cfg(test)]
mod text_tests;
