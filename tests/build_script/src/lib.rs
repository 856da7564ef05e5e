//! The build script's logic (`toolchain/cxx.rs`, the module `build.rs`
//! includes), included here by path so that its choices for every host can
//! be tested on any machine: it reads only the environment map it is given.

#[path = "../../../toolchain/cxx.rs"]
pub mod cxx;

#[cfg(test)]
mod tests;
