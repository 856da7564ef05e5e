use crate::cxx::*;
use crate::fake::*;

/// A fake machine with `programs` in `/bin`, and `PATH` naming `/bin`.
fn path_with(programs: &[&str]) -> (Fake, (&'static str, &'static str)) {
    (Fake::new().files_in("/bin", programs), ("PATH", "/bin"))
}

/// The compiler chosen for `triple` with `CXX` set to `cxx`.
fn compiler_for(triple: &'static str, cxx: &'static str) -> Tool {
    let vars = vars_for(triple, &[("CXX", cxx)]);
    compiler(vars, &Target::from_vars(vars), &Fake::new()).unwrap()
}

#[test]
fn family_by_the_compilers_name() {
    use Family::{Gnu, Msvc};
    // CXX, target, family, the compiler behind any wrapper
    let cases: &[(&str, &str, Family, &str)] = &[
        ("cl", WINDOWS_MSVC, Msvc, "cl"),
        ("cl.exe", WINDOWS_MSVC, Msvc, "cl.exe"),
        ("CL.EXE", WINDOWS_MSVC, Msvc, "CL.EXE"),
        (
            r"C:\VS\VC\Tools\MSVC\14.38\bin\Hostx64\x64\cl.exe",
            WINDOWS_MSVC,
            Msvc,
            r"C:\VS\VC\Tools\MSVC\14.38\bin\Hostx64\x64\cl.exe",
        ),
        ("clang-cl", WINDOWS_MSVC, Msvc, "clang-cl"),
        ("clang-cl.exe", WINDOWS_MSVC, Msvc, "clang-cl.exe"),
        ("clang-cl-14", WINDOWS_MSVC, Msvc, "clang-cl-14"),
        (
            "/usr/lib/llvm-14/bin/clang-cl",
            WINDOWS_MSVC,
            Msvc,
            "/usr/lib/llvm-14/bin/clang-cl",
        ),
        (
            "x86_64-pc-windows-msvc-clang-cl",
            LINUX,
            Msvc,
            "x86_64-pc-windows-msvc-clang-cl",
        ),
        ("icl", LINUX, Msvc, "icl"),
        // The name wins over the target, both ways.
        ("clang-cl", LINUX, Msvc, "clang-cl"),
        ("g++", WINDOWS_MSVC, Gnu, "g++"),
        ("clang++", WINDOWS_MSVC, Gnu, "clang++"),
        ("g++", LINUX, Gnu, "g++"),
        ("c++", LINUX, Gnu, "c++"),
        ("clang++", MACOS, Gnu, "clang++"),
        ("clang++-14", LINUX, Gnu, "clang++-14"),
        ("clang++14", "x86_64-unknown-freebsd", Gnu, "clang++14"),
        ("g++-12", LINUX, Gnu, "g++-12"),
        ("x86_64-linux-gnu-g++", LINUX, Gnu, "x86_64-linux-gnu-g++"),
        (
            "x86_64-linux-gnu-g++-12",
            LINUX,
            Gnu,
            "x86_64-linux-gnu-g++-12",
        ),
        (
            "x86_64-w64-mingw32-g++.exe",
            WINDOWS_GNU,
            Gnu,
            "x86_64-w64-mingw32-g++.exe",
        ),
        ("/usr/bin/clang++", LINUX, Gnu, "/usr/bin/clang++"),
        ("gcc", LINUX, Gnu, "gcc"),
        ("clang", WINDOWS_MSVC, Gnu, "clang"),
        ("cc", LINUX, Gnu, "cc"),
        // A driver mode among the words decides.
        ("clang --driver-mode=cl", LINUX, Msvc, "clang"),
        ("clang-cl --driver-mode=g++", WINDOWS_MSVC, Gnu, "clang-cl"),
        // A name that says nothing takes the target's family.
        ("my-compiler", WINDOWS_MSVC, Msvc, "my-compiler"),
        ("my-compiler", LINUX, Gnu, "my-compiler"),
        // A wrapper in front: the compiler after it decides.
        ("ccache g++", LINUX, Gnu, "g++"),
        ("ccache clang++-14", WINDOWS_MSVC, Gnu, "clang++-14"),
        ("/usr/bin/ccache clang-cl-14", LINUX, Msvc, "clang-cl-14"),
        ("sccache cl.exe", WINDOWS_MSVC, Msvc, "cl.exe"),
        ("sccache.exe clang-cl", WINDOWS_MSVC, Msvc, "clang-cl"),
        ("sccache clang-cl", LINUX, Msvc, "clang-cl"),
        ("sccache c++", WINDOWS_MSVC, Gnu, "c++"),
        ("distcc g++", LINUX, Gnu, "g++"),
        // A wrapper alone (found by a masquerading link) says nothing.
        ("ccache", WINDOWS_MSVC, Msvc, "ccache"),
        ("ccache", LINUX, Gnu, "ccache"),
    ];
    for &(cxx, triple, family, name) in cases {
        let chosen = compiler_for(triple, cxx);
        assert_eq!(chosen.family, family, "CXX={cxx:?} on {triple}");
        assert_eq!(compiler_name(chosen.words), name, "CXX={cxx:?} on {triple}");
        assert_eq!(chosen.origin, Origin::Var("CXX"), "CXX={cxx:?}");
    }
}

#[test]
fn a_wrapper_runs_with_the_compiler_as_its_first_word() {
    let chosen = compiler_for(LINUX, "  ccache   g++ -m64 ");
    assert_eq!(chosen.words, ["ccache", "g++", "-m64"]);
    assert_eq!(
        compile_command(&chosen, &["-Og"], "a.cpp", "a.o"),
        ["ccache", "g++", "-m64", "-Og", "-c", "a.cpp", "-o", "a.o"]
    );
}

#[test]
fn family_and_compiler_by_target() {
    // target, programs on PATH, default compiler, family
    let cases: &[(&str, &[&str], &str, Family)] = &[
        // A Developer Command Prompt puts cl.exe on PATH.
        (WINDOWS_MSVC, &["cl.exe"], "cl.exe", Family::Msvc),
        (
            WINDOWS_MSVC,
            &["c++", "clang++", "cl.exe"],
            "cl.exe",
            Family::Msvc,
        ),
        (WINDOWS_ARM64, &["cl.exe"], "cl.exe", Family::Msvc),
        // A host Visual Studio is not searched for: cl.exe, whose failure
        // to start says what to set.
        ("i686-pc-windows-msvc", &[], "cl.exe", Family::Msvc),
        (WINDOWS_GNU, &["c++"], "c++", Family::Gnu),
        // Clang first, then the system's `c++`, then g++.
        (LINUX, &["c++", "g++", "clang++"], "clang++", Family::Gnu),
        (LINUX, &["g++", "clang++"], "clang++", Family::Gnu),
        (LINUX, &["clang++"], "clang++", Family::Gnu),
        (LINUX, &["c++", "g++"], "c++", Family::Gnu),
        (LINUX, &["g++"], "g++", Family::Gnu),
        // Nothing found: `c++`, whose failure to start says what to set.
        (LINUX, &[], "c++", Family::Gnu),
        (MACOS, &["c++", "clang++"], "clang++", Family::Gnu),
        (MACOS, &["c++"], "c++", Family::Gnu),
        ("x86_64-unknown-freebsd", &["c++"], "c++", Family::Gnu),
    ];
    for &(triple, on_path, program, family) in cases {
        let (system, path) = path_with(on_path);
        let vars = vars_for(triple, &[path]);
        let chosen = compiler(vars, &Target::from_vars(vars), &system).unwrap();
        let context = format!("{triple} with {on_path:?} on PATH");
        assert_eq!(chosen.words, [program], "{context}");
        assert_eq!(chosen.origin, Origin::Default, "{context}");
        assert_eq!(chosen.family, family, "{context}");
    }
    // Without PATH nothing is looked for.
    let (system, _) = path_with(&["g++"]);
    let vars = vars_for(LINUX, &[]);
    let chosen = compiler(vars, &Target::from_vars(vars), &system).unwrap();
    assert_eq!(chosen.words, ["c++"]);
    // PATH is split as the host splits it; `.exe` or not; an empty entry
    // is the current directory.
    let system = Fake::new()
        .files_in("/opt/gcc/bin", &["g++.exe"])
        .files_in(".", &["clang++"]);
    let path = std::env::join_paths(["/usr/bin", "/opt/gcc/bin"]).unwrap();
    let vars = vars_for(LINUX, &[("PATH", leak(path.into_string().unwrap()))]);
    let chosen = compiler(vars, &Target::from_vars(vars), &system).unwrap();
    assert_eq!(chosen.words, ["g++"]);
    let path = std::env::join_paths(["/usr/bin", ""]).unwrap();
    let vars = vars_for(LINUX, &[("PATH", leak(path.into_string().unwrap()))]);
    let chosen = compiler(vars, &Target::from_vars(vars), &system).unwrap();
    assert_eq!(chosen.words, ["clang++"]);
}

#[test]
fn target_from_cargo_cfg_or_from_the_triple() {
    let target = Target::from_vars(vars_for(WINDOWS_MSVC, &[]));
    assert_eq!((target.msvc, target.windows), (true, true));
    assert_eq!(target.arch, "x86_64");
    let target = Target::from_vars(vars_for(WINDOWS_GNU, &[]));
    assert_eq!((target.msvc, target.windows), (false, true));
    let target = Target::from_vars(vars_for(MACOS, &[]));
    assert_eq!((target.msvc, target.windows), (false, false));
    assert_eq!((target.triple, target.arch), (MACOS, "aarch64"));
    // Without cargo's CARGO_CFG_* the triple says.
    for (triple, msvc, windows, arch) in [
        (WINDOWS_MSVC, true, true, "x86_64"),
        (WINDOWS_ARM64, true, true, "aarch64"),
        (WINDOWS_GNU, false, true, "x86_64"),
        (LINUX, false, false, "x86_64"),
    ] {
        let target = Target::from_vars(&[("TARGET", triple)]);
        assert_eq!((target.msvc, target.windows), (msvc, windows), "{triple}");
        assert_eq!(target.arch, arch, "{triple}");
    }
}

#[test]
fn per_target_host_and_plain_variables_in_order() {
    let forms = [
        "CXX_x86_64-pc-windows-msvc",
        "CXX_x86_64_pc_windows_msvc",
        "HOST_CXX",
        "CXX",
    ];
    let target = Target::from_vars(vars_for(WINDOWS_MSVC, &[]));
    assert_eq!(var_names("CXX", &target), forms);
    // Every subset of the four forms set: the first set one wins.
    for mask in 1u32..16 {
        let set: Vec<(&'static str, &'static str)> = forms
            .iter()
            .enumerate()
            .filter(|(i, _)| mask & (1 << i) != 0)
            .map(|(i, var)| (*var, ["clang-cl", "cl.exe", "clang++", "g++"][i]))
            .collect();
        let vars = vars_for(WINDOWS_MSVC, &set);
        let chosen = compiler(vars, &target, &Fake::new()).unwrap();
        let (winner, program) = set[0];
        assert_eq!(chosen.words, [program], "{set:?}");
        assert_eq!(chosen.origin, Origin::Var(winner), "{set:?}");
    }
    // An empty (or blank) variable counts as unset.
    let vars = vars_for(
        WINDOWS_MSVC,
        &[
            ("CXX_x86_64-pc-windows-msvc", ""),
            ("HOST_CXX", "  "),
            ("CXX", "clang-cl"),
        ],
    );
    assert_eq!(lookup(vars, "CXX", &target), Some(("CXX", "clang-cl")));
    // The same forms for CXXFLAGS and AR; a variable of another target is
    // not read.
    let vars = vars_for(
        WINDOWS_MSVC,
        &[
            ("HOST_CXXFLAGS", "-DHOST"),
            ("CXXFLAGS", "-DPLAIN"),
            ("AR_x86_64_pc_windows_msvc", "llvm-lib"),
            ("AR", "ar"),
            ("CXX_x86_64-unknown-linux-gnu", "g++"),
        ],
    );
    assert_eq!(lookup(vars, "CXXFLAGS", &target).unwrap().1, "-DHOST");
    assert_eq!(
        lookup(vars, "AR", &target).unwrap().0,
        "AR_x86_64_pc_windows_msvc"
    );
    assert_eq!(lookup(vars, "CXX", &target), None);
}

#[test]
fn the_variables_that_name_or_shape_the_tools_are_watched_and_path_is_not() {
    let forms = |name: &str, triple: &str| {
        let underscores = triple.replace('-', "_");
        vec![
            format!("{name}_{triple}"),
            format!("{name}_{underscores}"),
            format!("HOST_{name}"),
            name.to_string(),
        ]
    };
    let msvc_search = [
        "VCToolsInstallDir",
        "VCINSTALLDIR",
        "ProgramFiles(x86)",
        "ProgramFiles",
    ];
    for triple in [LINUX, MACOS, WINDOWS_GNU, WINDOWS_MSVC, WINDOWS_ARM64] {
        let mut expected = [
            forms("CXX", triple),
            forms("CXXFLAGS", triple),
            forms("AR", triple),
        ]
        .concat();
        expected.push("RUSTC_WRAPPER".to_string());
        if triple.ends_with("-msvc") {
            expected.extend(msvc_search.iter().map(|var| var.to_string()));
        }
        let watched = watched_vars(&Target::from_vars(vars_for(triple, &[])));
        assert_eq!(watched, expected, "{triple}");
        assert!(!watched.contains(&"PATH"), "{triple}");
    }
}

#[test]
fn a_default_compiler_that_fails_falls_back_to_the_next_on_path() {
    // RUSTC_WRAPPER ("": not set), programs on PATH, the words of the
    // compiler that failed, those of the one tried next
    type Words = &'static [&'static str];
    let cases: &[(&str, Words, Words, Option<Words>)] = &[
        ("", &["clang++", "c++", "g++"], &["clang++"], Some(&["c++"])),
        ("", &["clang++", "c++", "g++"], &["c++"], Some(&["g++"])),
        ("", &["clang++", "c++", "g++"], &["g++"], None),
        ("", &["clang++", "g++"], &["clang++"], Some(&["g++"])),
        ("", &["clang++"], &["clang++"], None),
        // Nothing on PATH: `c++` was tried, and there is nothing after it.
        ("", &[], &["c++"], None),
        // A cache runs the default compilers: the one that failed is found
        // past it, and the cache runs the next one too.
        (
            "sccache",
            &["clang++", "c++", "g++"],
            &["sccache", "clang++"],
            Some(&["sccache", "c++"]),
        ),
        (
            "/home/u/.cargo/bin/cachepot",
            &["clang++", "g++"],
            &["/home/u/.cargo/bin/cachepot", "clang++"],
            Some(&["/home/u/.cargo/bin/cachepot", "g++"]),
        ),
        (
            "buildcache",
            &["clang++", "c++", "g++"],
            &["buildcache", "g++"],
            None,
        ),
    ];
    for &(wrapper, on_path, failed, next) in cases {
        let (system, path) = path_with(on_path);
        let vars = if wrapper.is_empty() {
            vars_for(LINUX, &[path])
        } else {
            vars_for(LINUX, &[path, ("RUSTC_WRAPPER", wrapper)])
        };
        let tool = Tool {
            words: failed,
            origin: Origin::Default,
            family: Family::Gnu,
        };
        let tried = fallback(vars, &tool, &system);
        let context =
            format!("{failed:?} failed with {on_path:?} on PATH, RUSTC_WRAPPER={wrapper:?}");
        assert_eq!(tried.map(|t| t.words), next, "{context}");
        if let Some(tried) = tried {
            assert_eq!(
                (tried.origin, tried.family),
                (Origin::Default, Family::Gnu),
                "{context}"
            );
        }
    }
    // A compiler the user named, or an MSVC-style one, is never replaced.
    let (system, path) = path_with(&["clang++", "c++", "g++"]);
    let vars = vars_for(LINUX, &[path]);
    let named = Tool {
        words: &["clang++"],
        origin: Origin::Var("CXX"),
        family: Family::Gnu,
    };
    assert_eq!(fallback(vars, &named, &system), None);
    let msvc = Tool {
        words: &["cl.exe"],
        origin: Origin::Default,
        family: Family::Msvc,
    };
    assert_eq!(fallback(vars, &msvc, &system), None);
}

#[test]
fn compile_flags_of_each_family() {
    let gnu = [
        "-std=c++20",
        "-O0",
        "-fno-exceptions",
        "-fno-rtti",
        "-DNDEBUG",
    ];
    let msvc = [
        "/nologo",
        "/std:c++20",
        "/Od",
        "/EHs-c-",
        "/GR-",
        "/Zl",
        "/DNDEBUG",
        "/Isrc",
    ];
    // target, CXX, CXXFLAGS, flags
    let cases: Vec<(&'static str, &'static str, &'static str, Vec<&str>)> = vec![
        (LINUX, "g++", "", [&gnu[..], &["-fPIC", "-Isrc"]].concat()),
        (
            MACOS,
            "clang++",
            "",
            [&gnu[..], &["-fPIC", "-Isrc"]].concat(),
        ),
        (
            MACOS,
            "clang++",
            "--target=aarch64-apple-darwin  -nostdlibinc",
            [
                &gnu[..],
                &[
                    "-fPIC",
                    "-Isrc",
                    "--target=aarch64-apple-darwin",
                    "-nostdlibinc",
                ],
            ]
            .concat(),
        ),
        // Windows code is not position independent: no -fPIC.
        (WINDOWS_GNU, "g++", "", [&gnu[..], &["-Isrc"]].concat()),
        (WINDOWS_MSVC, "clang++", "", [&gnu[..], &["-Isrc"]].concat()),
        (WINDOWS_MSVC, "cl.exe", "", msvc.to_vec()),
        (
            WINDOWS_MSVC,
            "clang-cl",
            "/W4",
            [&msvc[..], &["/W4"]].concat(),
        ),
    ];
    for (triple, cxx, cxxflags, expected) in cases {
        let vars = vars_for(triple, &[("CXX", cxx), ("CXXFLAGS", cxxflags)]);
        let target = Target::from_vars(vars);
        let chosen = compiler(vars, &target, &Fake::new()).unwrap();
        assert_eq!(
            compile_flags(&chosen, &target, "src", vars),
            expected,
            "CXX={cxx} CXXFLAGS={cxxflags:?} on {triple}"
        );
    }
}

#[test]
fn debug_information_when_cargo_asks_for_it() {
    // target, CXX, DEBUG, the flag it adds (before the include directory)
    let cases: &[(&str, &str, Option<&str>, Option<&str>)] = &[
        (LINUX, "g++", Some("true"), Some("-g")),
        (LINUX, "g++", Some("2"), Some("-g")),
        (LINUX, "g++", Some("limited"), Some("-g")),
        (MACOS, "clang++", Some("true"), Some("-g")),
        (WINDOWS_MSVC, "cl.exe", Some("true"), Some("/Z7")),
        (WINDOWS_MSVC, "clang-cl", Some("1"), Some("/Z7")),
        // A user's build: cargo's build overrides give build scripts and
        // proc macros DEBUG=false.
        (LINUX, "g++", Some("false"), None),
        (WINDOWS_MSVC, "cl.exe", Some("false"), None),
        (LINUX, "g++", Some("0"), None),
        (LINUX, "g++", Some("none"), None),
        (LINUX, "g++", None, None),
    ];
    for &(triple, cxx, debug, flag) in cases {
        let mut extra = vec![("CXX", cxx)];
        extra.extend(debug.map(|debug| ("DEBUG", debug)));
        let vars = vars_for(triple, &extra);
        let target = Target::from_vars(vars);
        let chosen = compiler(vars, &target, &Fake::new()).unwrap();
        let flags = compile_flags(&chosen, &target, "src", vars);
        let context = format!("CXX={cxx} DEBUG={debug:?} on {triple}");
        let debug_flags: Vec<_> = flags.iter().filter(|f| ["-g", "/Z7"].contains(f)).collect();
        match flag {
            Some(flag) => {
                assert_eq!(debug_flags, [&flag], "{context}");
                let at = flags.iter().position(|f| *f == flag).unwrap();
                assert!(flags[at + 1].ends_with("Isrc"), "{context}: {flags:?}");
            }
            None => assert!(debug_flags.is_empty(), "{context}: {flags:?}"),
        }
    }
}

#[test]
fn a_tool_that_names_a_file_is_that_program_else_its_words() {
    let spaced = "/opt/dir with space/g++";
    let llvm = r"C:\Program Files\LLVM\bin\clang-cl.exe";
    let system = Fake::new()
        .file(spaced, "")
        .file(llvm, "")
        .file("/opt/ar dir/llvm-ar", "");
    // target, variable, value, the tool's words, family
    let cases: &[(&str, &str, &str, &[&str], Family)] = &[
        (LINUX, "CXX", spaced, &[spaced], Family::Gnu),
        (WINDOWS_MSVC, "CXX", llvm, &[llvm], Family::Msvc),
        (
            LINUX,
            "CXX",
            "  /opt/dir with space/g++ ",
            &[spaced],
            Family::Gnu,
        ),
        // Not a file: a wrapper, the program and its arguments.
        (
            LINUX,
            "CXX",
            "ccache g++ -m64",
            &["ccache", "g++", "-m64"],
            Family::Gnu,
        ),
        (
            LINUX,
            "CXX",
            "/opt/no such dir/g++",
            &["/opt/no", "such", "dir/g++"],
            Family::Gnu,
        ),
        (
            LINUX,
            "AR",
            "/opt/ar dir/llvm-ar",
            &["/opt/ar dir/llvm-ar"],
            Family::Gnu,
        ),
        (
            LINUX,
            "AR",
            "llvm-ar --format=gnu",
            &["llvm-ar", "--format=gnu"],
            Family::Gnu,
        ),
    ];
    for &(triple, var, value, words, family) in cases {
        let vars = vars_for(triple, &[(var, value)]);
        let target = Target::from_vars(vars);
        let chosen = if var == "CXX" {
            compiler(vars, &target, &system).unwrap()
        } else {
            let cxx = compiler(vars, &target, &system).unwrap();
            archiver(vars, &target, &cxx, &system).unwrap()
        };
        assert_eq!(chosen.words, words, "{var}={value:?}");
        assert_eq!(chosen.family, family, "{var}={value:?}");
    }
}

#[test]
fn a_cache_in_rustc_wrapper_runs_a_compiler_no_variable_names() {
    let (system, path) = path_with(&["c++", "cl.exe"]);
    // target, RUSTC_WRAPPER, CXX, the compiler's words
    let cases: &[(&str, &str, Option<&str>, &[&str])] = &[
        (LINUX, "sccache", None, &["sccache", "c++"]),
        (
            LINUX,
            "/home/u/.cargo/bin/sccache",
            None,
            &["/home/u/.cargo/bin/sccache", "c++"],
        ),
        (LINUX, "cachepot", None, &["cachepot", "c++"]),
        (
            WINDOWS_MSVC,
            r"C:\tools\buildcache.exe",
            None,
            &[r"C:\tools\buildcache.exe", "cl.exe"],
        ),
        (
            WINDOWS_MSVC,
            "sccache.exe",
            None,
            &["sccache.exe", "cl.exe"],
        ),
        // Not a cache of compilers: rustc only.
        (LINUX, "clippy-driver", None, &["c++"]),
        (LINUX, "ccache", None, &["c++"]),
        (LINUX, "", None, &["c++"]),
        // A compiler a variable names runs as named, wrapper or not.
        (LINUX, "sccache", Some("g++"), &["g++"]),
        (LINUX, "sccache", Some("ccache g++"), &["ccache", "g++"]),
    ];
    for &(triple, wrapper, cxx, words) in cases {
        let mut extra = vec![path, ("RUSTC_WRAPPER", wrapper)];
        extra.extend(cxx.map(|cxx| ("CXX", cxx)));
        let vars = vars_for(triple, &extra);
        let target = Target::from_vars(vars);
        let chosen = compiler(vars, &target, &system).unwrap();
        assert_eq!(
            chosen.words, words,
            "RUSTC_WRAPPER={wrapper:?} CXX={cxx:?} on {triple}"
        );
        // The family is the compiler's, past the cache.
        let family = if triple == LINUX {
            Family::Gnu
        } else {
            Family::Msvc
        };
        assert_eq!(
            chosen.family, family,
            "RUSTC_WRAPPER={wrapper:?} CXX={cxx:?}"
        );
    }
}

#[test]
fn compile_archive_and_link_commands() {
    use Family::{Gnu, Msvc};
    let tool = |words: &'static [&'static str], family| Tool {
        words,
        origin: Origin::Default,
        family,
    };
    // family, source, object, the command after the compiler and flags
    let cases: &[(Family, &str, &str, &[&str])] = &[
        (
            Gnu,
            "/o/unit_0.cpp",
            "/o/unit_0.o",
            &["-c", "/o/unit_0.cpp", "-o", "/o/unit_0.o"],
        ),
        (
            Msvc,
            r"C:\o\unit_0.cpp",
            r"C:\o\unit_0.obj",
            &["/c", r"/FoC:\o\unit_0.obj", r"C:\o\unit_0.cpp"],
        ),
        // A Unix path would read as an option (`/o...`): after `--`.
        (
            Msvc,
            "/o/unit_0.cpp",
            "/o/unit_0.obj",
            &["/c", "/Fo/o/unit_0.obj", "--", "/o/unit_0.cpp"],
        ),
    ];
    for &(family, source, object, expected) in cases {
        let command = compile_command(&tool(&["cc", "-x"], family), &["-f"], source, object);
        assert_eq!(command[..3], ["cc", "-x", "-f"], "{family:?} {source}");
        assert_eq!(command[3..], *expected, "{family:?} {source}");
    }
    assert_eq!(
        (object_extension(&Gnu), object_extension(&Msvc)),
        ("o", "obj")
    );

    let objects = ["a.o", "b.o"];
    assert_eq!(
        archive_command(&tool(&["ar"], Gnu), "libq.a", &objects),
        ["ar", "crs", "libq.a", "a.o", "b.o"]
    );
    assert_eq!(
        archive_command(&tool(&["llvm-lib", "/X"], Msvc), "q.lib", &objects),
        ["llvm-lib", "/X", "/NOLOGO", "/OUT:q.lib", "a.o", "b.o"]
    );

    for (triple, file) in [
        (WINDOWS_MSVC, "quillet_core.lib"),
        (WINDOWS_GNU, "libquillet_core.a"),
        (LINUX, "libquillet_core.a"),
        (MACOS, "libquillet_core.a"),
    ] {
        assert_eq!(
            library_file(&Target::from_vars(vars_for(triple, &[]))),
            file,
            "{triple}"
        );
    }
    // Each object (or the archive) as a linker argument, and no
    // C++ runtime library: the core needs none.
    assert_eq!(
        link_lines(&["/out/unit_0.o", "/out dir/unit_1.o"]),
        [
            "rustc-link-arg=/out/unit_0.o",
            "rustc-link-arg=/out dir/unit_1.o"
        ]
    );
}

#[test]
fn archiver_by_variable_and_by_compiler_family() {
    use Family::{Gnu, Msvc};
    // target, AR, compiler family, program, archiver family
    let cases: &[(&str, Option<&'static str>, Family, &str, Family)] = &[
        // lib.exe on PATH (here /bin), as in a Developer Command Prompt.
        (WINDOWS_MSVC, None, Msvc, "lib.exe", Msvc),
        // Not on MSVC: no search, lib.exe, whose failure says what to set.
        (WINDOWS_GNU, None, Msvc, "lib.exe", Msvc),
        (WINDOWS_MSVC, Some("llvm-lib"), Msvc, "llvm-lib", Msvc),
        (WINDOWS_MSVC, Some("llvm-lib-14"), Msvc, "llvm-lib-14", Msvc),
        (
            WINDOWS_MSVC,
            Some("/usr/lib/llvm-14/bin/llvm-lib"),
            Msvc,
            "/usr/lib/llvm-14/bin/llvm-lib",
            Msvc,
        ),
        (
            WINDOWS_MSVC,
            Some(r"C:\VS\bin\LIB.EXE"),
            Msvc,
            r"C:\VS\bin\LIB.EXE",
            Msvc,
        ),
        (WINDOWS_MSVC, Some("llvm-ar"), Gnu, "llvm-ar", Gnu),
        (LINUX, None, Gnu, "ar", Gnu),
        (MACOS, Some("llvm-ar"), Gnu, "llvm-ar", Gnu),
        (MACOS, Some("llvm-ar-14"), Gnu, "llvm-ar-14", Gnu),
        (
            LINUX,
            Some("x86_64-linux-gnu-gcc-ar"),
            Gnu,
            "x86_64-linux-gnu-gcc-ar",
            Gnu,
        ),
    ];
    for &(triple, ar, compiler_family, program, family) in cases {
        let (system, path) = path_with(&["lib.exe"]);
        let mut extra = vec![path];
        extra.extend(ar.map(|ar| ("AR", ar)));
        let vars = vars_for(triple, &extra);
        let compiler = Tool {
            words: &["cc"],
            origin: Origin::Default,
            family: compiler_family,
        };
        let chosen = archiver(vars, &Target::from_vars(vars), &compiler, &system).unwrap();
        assert_eq!(chosen.words, [program], "AR={ar:?} on {triple}");
        assert_eq!(chosen.family, family, "AR={ar:?} on {triple}");
        let origin = if ar.is_some() {
            Origin::Var("AR")
        } else {
            Origin::Default
        };
        assert_eq!(chosen.origin, origin, "AR={ar:?} on {triple}");
    }
}

#[test]
fn base_names_without_directory_extension_or_version() {
    for (program, name) in [
        ("cl.exe", "cl"),
        (r"C:\bin\Clang-CL.exe", "clang-cl"),
        ("/usr/bin/clang++-14", "clang++"),
        ("clang-cl-14.0.6", "clang-cl"),
        ("llvm-lib-14", "llvm-lib"),
        ("x86_64-linux-gnu-g++-12", "x86_64-linux-gnu-g++"),
        ("g++", "g++"),
        ("1234", "1234"),
    ] {
        assert_eq!(base_name(program), name, "{program}");
    }
}

#[test]
fn a_compiler_that_cannot_run_is_named_with_its_command_and_variable() {
    let command = [
        "cl.exe",
        "/nologo",
        "/c",
        "/FoC:\\out dir\\unit_0.obj",
        "unit_0.cpp",
    ];
    // target, compiler, the variable that named it, what the message must say
    let cases: &[(&str, &'static str, Option<&'static str>, &[&str])] = &[
        (
            WINDOWS_MSVC,
            "cl.exe",
            None,
            &[
                "cannot run the C++ compiler `cl.exe` (the default for x86_64-pc-windows-msvc): \
                 program not found\n",
                "command: cl.exe /nologo /c \"/FoC:\\out dir\\unit_0.obj\" unit_0.cpp\n",
                "Set CXX to a C++20 compiler, e.g. CXX=clang-cl",
                "Developer Command Prompt for Visual Studio",
                "CXX_x86_64-pc-windows-msvc, CXX_x86_64_pc_windows_msvc, HOST_CXX and CXX are \
                 read in that order",
            ],
        ),
        (
            LINUX,
            "c++",
            None,
            &[
                "cannot run the C++ compiler `c++` (the default for x86_64-unknown-linux-gnu): \
                 program not found (none of clang++, c++, g++ is on PATH)",
                "Set CXX to a C++20 compiler, e.g. CXX=clang++;",
            ],
        ),
        (
            LINUX,
            "clang++-19",
            Some("HOST_CXX"),
            &[
                "cannot run the C++ compiler `clang++-19` (named by HOST_CXX): program not found\n",
                "Set HOST_CXX to another, e.g. CXX=clang++;",
            ],
        ),
    ];
    for &(triple, program, var, expected) in cases {
        let tool = Tool {
            words: vec![program].leak(),
            origin: var.map_or(Origin::Default, Origin::Var),
            family: Family::Gnu,
        };
        let target = Target::from_vars(vars_for(triple, &[]));
        let message = cannot_run_message(COMPILER, &tool, &target, &command, "program not found");
        assert!(message.starts_with("quillet_proc_macros: "), "{message}");
        for part in expected {
            assert!(message.contains(part), "{part:?} missing from:\n{message}");
        }
    }
    // The defaults it says were looked for are those looked for.
    let tool = Tool {
        words: &GNU_DEFAULTS[..1],
        origin: Origin::Default,
        family: Family::Gnu,
    };
    let target = Target::from_vars(vars_for(LINUX, &[]));
    let message = cannot_run_message(COMPILER, &tool, &target, &["c++"], "not found");
    let searched = format!("(none of {} is on PATH)", GNU_DEFAULTS.join(", "));
    assert!(message.contains(&searched), "{message}");
}

#[test]
fn command_lines_quote_the_words_a_shell_would_split() {
    for (words, line) in [
        (&["g++", "-c", "a.cpp"][..], "g++ -c a.cpp"),
        (
            &["cl", r"/FoC:\out dir\a.obj"],
            r#"cl "/FoC:\out dir\a.obj""#,
        ),
        (
            &["x", "", "a\tb", r#"say "hi""#],
            "x \"\" \"a\tb\" \"say \\\"hi\\\"\"",
        ),
    ] {
        assert_eq!(command_line(words), line, "{words:?}");
    }
}

#[test]
fn a_failed_tool_shows_its_command_and_the_variables_that_shaped_it() {
    let target = Target::from_vars(vars_for(LINUX, &[]));
    let failure = failure_text(
        &["ccache", "g++", "-c", "/src/a.cpp", "-o", "file_0.o"],
        "/out/core-1",
        "exit status: 1",
        "a.cpp:1: error: one\n",
        "/out/core-1/file_0.o.log",
    );
    let tool = |words: &'static [&'static str], origin| Tool {
        words,
        origin,
        family: Family::Gnu,
    };
    let compiled = "quillet_proc_macros: the C++ compiler `ccache g++` (named by CXX) failed\n  \
                    command: ccache g++ -c /src/a.cpp -o file_0.o\n  in: /out/core-1\n  \
                    (exit status: 1)\na.cpp:1: error: one\n";
    let remedy = "Set CXX to another, e.g. CXX=clang++; CXX_x86_64-unknown-linux-gnu, \
                  CXX_x86_64_unknown_linux_gnu, HOST_CXX and CXX are read in that order. \
                  CXXFLAGS is read in the same forms.";
    let message = failed_message(
        COMPILER,
        &tool(&["ccache", "g++"], Origin::Var("CXX")),
        &target,
        failure,
        vars_for(LINUX, &[("CXX", "ccache g++"), ("CXXFLAGS", "-std=c++11")]),
    );
    assert_eq!(
        message,
        format!(
            "{compiled}The variables that shaped the command: CXX=\"ccache g++\", \
             CXXFLAGS=-std=c++11.\n{remedy}"
        )
    );

    // tool, its origin, variables, what shaped the command
    type Case = (&'static [&'static str], Origin, &'static Vars, &'static str);
    let cases: &[Case] = &[
        (
            &["c++"],
            Origin::Default,
            &[
                ("HOST_CXXFLAGS", "-std=c++11 -O1"),
                ("CXXFLAGS", "-Wall"),
                ("DEBUG", "true"),
            ],
            "The variables that shaped the command: HOST_CXXFLAGS=\"-std=c++11 -O1\", DEBUG=true.",
        ),
        (
            &["sccache", "c++"],
            Origin::Default,
            &[("RUSTC_WRAPPER", "sccache"), ("DEBUG", "false")],
            "The variables that shaped the command: RUSTC_WRAPPER=sccache.",
        ),
        (
            &["c++"],
            Origin::Default,
            &[("DEBUG", "false"), ("PATH", "/bin")],
            "No variable shaped the command: the tool and its flags are the build's defaults.",
        ),
    ];
    for &(words, origin, extra, shaped) in cases {
        let vars = vars_for(LINUX, extra);
        let message = failed_message(COMPILER, &tool(words, origin), &target, failure, vars);
        assert!(
            message.contains(&format!("\n{shaped}\n")),
            "{extra:?}:\n{message}"
        );
    }
    // The archiver's command: its own variable, not the compiler's flags.
    let message = failed_message(
        ARCHIVER,
        &tool(&["llvm-ar"], Origin::Var("AR")),
        &target,
        failure,
        vars_for(
            LINUX,
            &[("AR", "llvm-ar"), ("CXXFLAGS", "-O1"), ("DEBUG", "true")],
        ),
    );
    assert!(
        message.contains("\nThe variables that shaped the command: AR=llvm-ar.\nSet AR to another"),
        "{message}"
    );

    let target = Target::from_vars(vars_for(WINDOWS_MSVC, &[]));
    let lib = Tool {
        words: &["lib.exe"],
        origin: Origin::Default,
        family: Family::Msvc,
    };
    let message = cannot_run_message(
        ARCHIVER,
        &lib,
        &target,
        &["lib.exe", "/NOLOGO"],
        "not found",
    );
    assert!(
        message
            .contains("cannot run the archiver `lib.exe` (the default for x86_64-pc-windows-msvc)"),
        "{message}"
    );
    assert!(
        message.contains("Set AR to an archiver, e.g. AR=llvm-lib (lib.exe itself is on PATH"),
        "{message}"
    );
    assert!(
        message.contains("; AR_x86_64-pc-windows-msvc, AR_x86_64_pc_windows_msvc, HOST_AR and AR"),
        "{message}"
    );
}

#[test]
fn a_failure_shows_the_start_of_the_output_and_fits_a_screen() {
    // A compiler given the wrong language prints thousands of lines.
    let mut output = String::from("\n\nx.cpp:1:1: error: the first one\n");
    for i in 0..9_999 {
        output.push_str(&format!("x.cpp:{i}:1: error: {}\n", "x".repeat(i % 400)));
    }
    let failure = failure_text(
        &["g++", "-c", "x.cpp"],
        "/out/core-3",
        "exit status: 1",
        &output,
        "/out/core-3/x.o.log",
    );
    let vars = vars_for(LINUX, &[("CXXFLAGS", "-std=c++11")]);
    let tool = Tool {
        words: &["c++"],
        origin: Origin::Default,
        family: Family::Gnu,
    };
    let message = failed_message(COMPILER, &tool, &Target::from_vars(vars), failure, vars);
    let lines: Vec<&str> = message.lines().collect();
    assert!(lines.len() <= 50, "{} lines", lines.len());
    assert!(lines.iter().all(|line| line.len() <= 300), "{message}");
    assert_eq!(message.matches("\n  command: ").count(), 1);
    assert_eq!(lines[4], "x.cpp:1:1: error: the first one", "{message}");
    assert!(
        message.contains(&format!(
            "\n  ... {} more lines, all of them in /out/core-3/x.o.log\n",
            10_000 - EXCERPT_LINES
        )),
        "{message}"
    );
    assert!(message.contains("CXXFLAGS=-std=c++11"), "{message}");

    // output, the lines shown, the number left out
    let long = "\u{e9}".repeat(EXCERPT_WIDTH);
    let cut = format!("{} ...", "\u{e9}".repeat(EXCERPT_WIDTH / 2));
    let many: String = (0..EXCERPT_LINES + 2).map(|i| format!("{i}\n")).collect();
    let first: Vec<String> = (0..EXCERPT_LINES).map(|i| i.to_string()).collect();
    let cases: Vec<(&str, String, usize)> = vec![
        ("", String::new(), 0),
        ("\n\none\n\ntwo  \n\n", "one\n\ntwo".to_string(), 0),
        ("a\r\nb", "a\nb".to_string(), 0),
        (&long, cut, 0),
        (&many, first.join("\n"), 2),
    ];
    for (output, shown, left_out) in cases {
        assert_eq!(excerpt(output), (shown.as_str(), left_out), "{output:?}");
    }
}

#[test]
fn what_a_tool_printed_when_it_succeeded_becomes_cargo_warnings() {
    // output, cargo lines
    let cases: &[(&str, &[&str])] = &[
        ("", &[]),
        ("\n  \n", &[]),
        (
            "unit_0.cpp:3: warning: the ABI changed [-Wpsabi]\r\n   3 | x\n\n",
            &[
                "warning=unit_0.cpp:3: warning: the ABI changed [-Wpsabi]",
                "warning=   3 | x",
            ],
        ),
        ("unit_1.cpp", &["warning=unit_1.cpp"]),
    ];
    for &(output, lines) in cases {
        assert_eq!(warning_lines(output), lines, "{output:?}");
    }
    assert_eq!(
        running_line("/t/out dir/core-1", &["g++", "-c", "unit_0.cpp"]),
        "running: cd \"/t/out dir/core-1\" && g++ -c unit_0.cpp"
    );
}

#[test]
fn units_include_their_files_through_the_include_directory() {
    // Whatever the paths of the sources and of the target directory hold,
    // the unit and its command hold none of them.
    assert_eq!(
        unit_text(&["base/arena.cpp", "wire/decode.cpp"]),
        "// Generated by build.rs: one translation unit of the core.\n\
         #include \"base/arena.cpp\"\n#include \"wire/decode.cpp\"\n"
    );
    let gnu = Tool {
        words: &["g++"],
        origin: Origin::Default,
        family: Family::Gnu,
    };
    let msvc = Tool {
        words: &["cl.exe"],
        origin: Origin::Default,
        family: Family::Msvc,
    };
    assert_eq!(
        compile_command(&gnu, &["-I/a \"b\\c/src"], "unit_0.cpp", "unit_0.o"),
        [
            "g++",
            "-I/a \"b\\c/src",
            "-c",
            "unit_0.cpp",
            "-o",
            "unit_0.o"
        ]
    );
    assert_eq!(
        compile_command(&msvc, &[r"/IC:\a\src"], "unit_0.cpp", "unit_0.obj"),
        ["cl.exe", r"/IC:\a\src", "/c", "/Founit_0.obj", "unit_0.cpp"]
    );
}

#[test]
fn files_grouped_by_cost_into_one_unit_per_job() {
    // costs, jobs, each file's group
    let cases: &[(&[usize], usize, &[usize])] = &[
        (&[], 2, &[]),
        (&[5], 4, &[0]),
        (&[3, 9, 4, 4], 1, &[0, 0, 0, 0]),
        // The costliest first, each into the lightest group.
        (&[28, 21, 17, 11, 8, 6], 2, &[0, 1, 1, 0, 1, 0]),
        (&[1, 1, 1, 10], 2, &[1, 1, 1, 0]),
        // No more groups than files; files of no cost still fill them.
        (&[2, 7], 8, &[1, 0]),
        (&[0, 0, 0], 3, &[2, 1, 0]),
        (&[0, 0, 0], 0, &[0, 0, 0]),
    ];
    for &(costs, jobs, expected) in cases {
        let (group_of, count) = group_by_cost(costs, jobs);
        assert_eq!(group_of, expected, "{costs:?} on {jobs} jobs");
        assert_eq!(count, expected.iter().max().map_or(0, |g| g + 1));
    }
}
