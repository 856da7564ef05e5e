//! End-to-end tests of the quillet proc macros. The run-pass tests live in `tests/`; the programs
//! that must fail to compile live in `compile_fail/`, checked by `tests/compile_fail.rs`, which
//! reads rustc's and cargo's JSON messages with the small reader below (the workspace has no
//! dependencies to take a JSON library from).

pub mod json;
