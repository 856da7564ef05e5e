//! `quillet-expand` through cargo: `cargo run -p quillet-expand -- FILE`.
//!
//! The inspector itself is the C++ program of this directory, which the
//! build script compiles and links with the C++ compiler the proc macro is
//! built with; this program runs it with the same arguments, standard
//! input and exit status.

use std::process::Command;

/// The C++ program, where the build script left it.
const TOOL: &str = env!("QUILLET_EXPAND_EXE");

fn main() {
    let mut command = Command::new(TOOL);
    command.args(std::env::args_os().skip(1));
    // On Unix the inspector takes this process's place, so that signals and
    // the exit status are its own.
    #[cfg(unix)]
    let error = std::os::unix::process::CommandExt::exec(&mut command);
    #[cfg(not(unix))]
    let error = match command.status() {
        Ok(status) => std::process::exit(status.code().unwrap_or(3)),
        Err(error) => error,
    };
    eprintln!("quillet-expand: cannot run {TOOL}: {error}");
    std::process::exit(2);
}
