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
    // Each of them is watched, and on MSVC what the search for Visual
    // Studio and LLVM reads.
    let watched = watched_vars(&target);
    for name in ["CXX", "CXXFLAGS", "AR"] {
        for var in var_names(name, &target) {
            assert!(watched.contains(&var), "{var} not watched");
        }
    }
    for var in [
        "VCToolsInstallDir",
        "VCINSTALLDIR",
        "ProgramFiles(x86)",
        "ProgramFiles",
    ] {
        assert!(watched.contains(&var), "{var} not watched");
    }
    assert_eq!(watched.len(), 16);
    assert_eq!(
        watched_vars(&Target::from_vars(vars_for(LINUX, &[]))).len(),
        12
    );
}

#[test]
fn a_default_compiler_that_fails_falls_back_to_the_next_on_path() {
    // programs on PATH, the compiler that failed, what is tried next
    let cases: &[(&[&str], &str, Option<&str>)] = &[
        (&["clang++", "c++", "g++"], "clang++", Some("c++")),
        (&["clang++", "c++", "g++"], "c++", Some("g++")),
        (&["clang++", "c++", "g++"], "g++", None),
        (&["clang++", "g++"], "clang++", Some("g++")),
        (&["clang++"], "clang++", None),
        // Nothing on PATH: `c++` was tried, and there is nothing after it.
        (&[], "c++", None),
    ];
    for &(on_path, failed, next) in cases {
        let (system, path) = path_with(on_path);
        let vars = vars_for(LINUX, &[path]);
        let tool = Tool {
            words: vec![failed].leak(),
            origin: Origin::Default,
            family: Family::Gnu,
        };
        let tried = fallback(vars, &tool, &system);
        let context = format!("{failed} failed with {on_path:?} on PATH");
        assert_eq!(tried.map(|t| t.words[0]), next, "{context}");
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
    // The archive's directory (the bridge crate names the archive), and no
    // C++ runtime library: the core needs none.
    assert_eq!(link_lines("/out"), ["rustc-link-search=native=/out"]);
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
fn a_failed_tool_shows_every_command_and_its_output() {
    let target = Target::from_vars(vars_for(LINUX, &[]));
    let tool = Tool {
        words: &["ccache", "g++"],
        origin: Origin::Var("CXX"),
        family: Family::Gnu,
    };
    let failures = [
        failure_text(
            &["ccache", "g++", "-c", "a.cpp"],
            "exit status: 1",
            "a.cpp:1: error: one\n",
        ),
        failure_text(
            &["ccache", "g++", "-c", "b.cpp"],
            "exit status: 1",
            "b.cpp:2: error: two",
        ),
    ]
    .concat();
    let message = failed_message(COMPILER, &tool, &target, &failures);
    let expected = "quillet_proc_macros: the C++ compiler `ccache g++` (named by CXX) failed\n  \
                    command: ccache g++ -c a.cpp\n  (exit status: 1)\na.cpp:1: error: one\n  \
                    command: ccache g++ -c b.cpp\n  (exit status: 1)\nb.cpp:2: error: two\n\
                    Set CXX to another, e.g. CXX=clang++; CXX_x86_64-unknown-linux-gnu, \
                    CXX_x86_64_unknown_linux_gnu, HOST_CXX and CXX are read in that order.";
    assert_eq!(message, expected);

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
fn string_helpers_split_trim_and_search_as_the_standard_library() {
    // The build script's own helpers stand in for the standard library's
    // (cheaper to compile): they must agree with it.
    let texts = [
        "",
        "   ",
        "g++",
        "  ccache   g++ -m64 ",
        "\tclang++\n--target=x86_64-pc-windows-msvc\u{a0}-O2\u{3000}",
        "a.cpp:1: error: one\n\n",
        "\u{e9}t\u{e9} ",
    ];
    for text in texts {
        let mut split = Vec::new();
        words(text, &mut split);
        assert_eq!(
            split,
            text.split_whitespace().collect::<Vec<_>>(),
            "{text:?}"
        );
        assert_eq!(trim(text), text.trim(), "{text:?}");
        assert_eq!(trim_end(text), text.trim_end(), "{text:?}");
        for part in ["", " ", "g++", "-windows", "\u{e9}", "error: one\n", "zz"] {
            assert_eq!(
                contains(text, part),
                text.contains(part),
                "{text:?} {part:?}"
            );
        }
    }
    // Every character splits words for the helpers exactly when it does
    // for the standard library.
    let mut all = String::new();
    for c in (0..=0x10ffff).filter_map(char::from_u32) {
        all.push('x');
        all.push(c);
    }
    let mut split = Vec::new();
    words(&all, &mut split);
    assert_eq!(split, all.split_whitespace().collect::<Vec<_>>());
    // The unit files' include paths: `/` for `\`, quotes escaped.
    assert_eq!(
        replaced(r#"C:\src\"q".cpp"#, &[(b'\\', "/"), (b'"', "\\\"")]),
        r#"C:/src/\"q\".cpp"#
    );
    assert!(listed(&["ccache", "sccache"], "sccache"));
    assert!(!listed(&["ccache", "sccache"], "cache"));
    assert!(!listed(&[], "ccache"));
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
