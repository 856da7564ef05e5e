//! A fake machine for the build script's choices: a tree of files with
//! their text, and programs with what they print, or how they fail.

use std::cell::RefCell;
use std::collections::BTreeMap;

use crate::cxx::{RunError, System, Vars};

pub const LINUX: &str = "x86_64-unknown-linux-gnu";
pub const WINDOWS_MSVC: &str = "x86_64-pc-windows-msvc";
pub const WINDOWS_ARM64: &str = "aarch64-pc-windows-msvc";
pub const WINDOWS_GNU: &str = "x86_64-pc-windows-gnu";
pub const MACOS: &str = "aarch64-apple-darwin";

/// `text`, kept for the rest of the tests (the build script's text lives
/// as long).
pub fn leak(text: String) -> &'static str {
    Box::leak(text.into_boxed_str())
}

/// The variables cargo gives a build script for `triple`, plus `extra`.
pub fn vars_for(triple: &'static str, extra: &[(&'static str, &'static str)]) -> &'static Vars {
    let (os, env) = match triple {
        LINUX => ("linux", "gnu"),
        WINDOWS_MSVC | WINDOWS_ARM64 | "i686-pc-windows-msvc" => ("windows", "msvc"),
        WINDOWS_GNU => ("windows", "gnu"),
        MACOS => ("macos", ""),
        "x86_64-unknown-freebsd" => ("freebsd", ""),
        other => panic!("no cfg for {other}"),
    };
    let arch = triple.split('-').next().unwrap();
    let mut vars = vec![
        ("TARGET", triple),
        ("HOST", triple),
        ("CARGO_CFG_TARGET_OS", os),
        ("CARGO_CFG_TARGET_ENV", env),
        ("CARGO_CFG_TARGET_ARCH", arch),
    ];
    vars.extend_from_slice(extra);
    vars.leak()
}

/// Files (with their text) and programs (with their outcome); every
/// program is a file too. Records the programs run, with their arguments.
#[derive(Default)]
pub struct Fake {
    files: BTreeMap<String, &'static str>,
    programs: BTreeMap<String, Result<&'static str, RunError>>,
    ran: RefCell<Vec<(String, Vec<String>)>>,
}

impl Fake {
    pub fn new() -> Fake {
        Fake::default()
    }

    /// With file `path` holding `text`.
    pub fn file(mut self, path: &str, text: &str) -> Fake {
        self.files.insert(path.to_string(), leak(text.to_string()));
        self
    }

    /// With program `path`, whose run gives `outcome`.
    pub fn program(mut self, path: &str, outcome: Result<&'static str, RunError>) -> Fake {
        self.files.insert(path.to_string(), "");
        self.programs.insert(path.to_string(), outcome);
        self
    }

    /// With the files of `names` in directory `dir`.
    pub fn files_in(self, dir: &str, names: &[&str]) -> Fake {
        names
            .iter()
            .fold(self, |fake, name| fake.file(&format!("{dir}/{name}"), ""))
    }

    /// The programs run, with their arguments.
    pub fn ran(&self) -> Vec<(String, Vec<String>)> {
        self.ran.borrow().clone()
    }
}

impl System for Fake {
    fn is_file(&self, path: &str) -> bool {
        self.files.contains_key(path)
    }

    fn read_file(&self, path: &str) -> Option<&'static str> {
        self.files.get(path).copied()
    }

    fn run(&self, program: &str, args: &[&str]) -> Result<&'static str, RunError> {
        self.ran.borrow_mut().push((
            program.to_string(),
            args.iter().map(|arg| arg.to_string()).collect(),
        ));
        self.programs
            .get(program)
            .copied()
            .unwrap_or(Err(RunError::NotFound))
    }
}
