//! A fake machine for the build script's choices: a tree of files with
//! their text, and programs with what they print, or how they fail.

use std::cell::RefCell;
use std::collections::BTreeMap;
use std::path::{Path, PathBuf};

use crate::cxx::{RunError, System, Vars};

pub const LINUX: &str = "x86_64-unknown-linux-gnu";
pub const WINDOWS_MSVC: &str = "x86_64-pc-windows-msvc";
pub const WINDOWS_ARM64: &str = "aarch64-pc-windows-msvc";
pub const WINDOWS_GNU: &str = "x86_64-pc-windows-gnu";
pub const MACOS: &str = "aarch64-apple-darwin";

/// The variables cargo gives a build script for `triple`, plus `extra`.
pub fn vars_for(triple: &str, extra: &[(&str, &str)]) -> Vars {
    let (os, env) = match triple {
        LINUX => ("linux", "gnu"),
        WINDOWS_MSVC | WINDOWS_ARM64 => ("windows", "msvc"),
        WINDOWS_GNU => ("windows", "gnu"),
        MACOS => ("macos", ""),
        "x86_64-unknown-freebsd" => ("freebsd", ""),
        "i686-pc-windows-msvc" => ("windows", "msvc"),
        other => panic!("no cfg for {other}"),
    };
    let arch = triple.split('-').next().unwrap();
    let mut vars = Vars::default();
    for &(name, value) in [
        ("TARGET", triple),
        ("HOST", triple),
        ("CARGO_CFG_TARGET_OS", os),
        ("CARGO_CFG_TARGET_ENV", env),
        ("CARGO_CFG_TARGET_ARCH", arch),
    ]
    .iter()
    .chain(extra)
    {
        vars.set(name, value);
    }
    vars
}

/// Files (with their text) and programs (with their outcome); every
/// program is a file too. Records the programs run, with their arguments.
#[derive(Default)]
pub struct Fake {
    files: BTreeMap<PathBuf, String>,
    programs: BTreeMap<PathBuf, Result<String, RunError>>,
    pub ran: RefCell<Vec<(PathBuf, Vec<String>)>>,
}

impl Fake {
    pub fn new() -> Fake {
        Fake::default()
    }

    /// With file `path` holding `text`.
    pub fn file(mut self, path: impl AsRef<Path>, text: &str) -> Fake {
        self.files
            .insert(path.as_ref().to_path_buf(), text.to_string());
        self
    }

    /// With program `path`, whose run gives `outcome`.
    pub fn program(mut self, path: impl AsRef<Path>, outcome: Result<&str, RunError>) -> Fake {
        let path = path.as_ref().to_path_buf();
        self.files.insert(path.clone(), String::new());
        self.programs
            .insert(path, outcome.map(|output| output.to_string()));
        self
    }

    /// With the files of `names` in directory `dir`.
    pub fn files_in(self, dir: &str, names: &[&str]) -> Fake {
        names
            .iter()
            .fold(self, |fake, name| fake.file(Path::new(dir).join(name), ""))
    }

    /// The programs run, with their arguments.
    pub fn ran(&self) -> Vec<(PathBuf, Vec<String>)> {
        self.ran.borrow().clone()
    }
}

impl System for Fake {
    fn is_file(&self, path: &Path) -> bool {
        self.files.contains_key(path)
    }

    fn read_file(&self, path: &Path) -> Option<String> {
        self.files.get(path).cloned()
    }

    fn run(&self, program: &Path, args: &[&str]) -> Result<String, RunError> {
        self.ran.borrow_mut().push((
            program.to_path_buf(),
            args.iter().map(|arg| arg.to_string()).collect(),
        ));
        self.programs
            .get(program)
            .cloned()
            .unwrap_or(Err(RunError::NotFound))
    }
}
