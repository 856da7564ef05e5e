//! Finding MSVC's tools outside a Developer Command Prompt, over fake trees
//! of Visual Studio and LLVM installations.

use crate::cxx::*;
use crate::fake::*;
use crate::msvc::vswhere_args;

const PF86: &str = "/pf86";
const PF: &str = "/pf";
const VSWHERE: &str = "/pf86/Microsoft Visual Studio/Installer/vswhere.exe";
const VS: &str = "/vs/2022/BuildTools";
const X64_TOOLS: &str = "Microsoft.VisualStudio.Component.VC.Tools.x86.x64";
const ARM64_TOOLS: &str = "Microsoft.VisualStudio.Component.VC.Tools.ARM64";

/// The variables of an ordinary shell on Windows: no CXX, AR or INCLUDE,
/// nothing of MSVC on PATH.
fn shell(triple: &'static str, extra: &[(&'static str, &'static str)]) -> &'static Vars {
    let mut vars: Vec<(&'static str, &'static str)> = vec![
        ("PATH", "/windows/system32"),
        ("ProgramFiles(x86)", PF86),
        ("ProgramFiles", PF),
    ];
    vars.extend_from_slice(extra);
    vars_for(triple, &vars)
}

/// A Visual Studio installation at `VS` with the tools of `versions` for
/// host and target `arch`, `default` its default version.
fn visual_studio(fake: Fake, default: &str, versions: &[&str], arch: &str) -> Fake {
    let fake = fake.file(
        &format!("{VS}/VC/Auxiliary/Build/Microsoft.VCToolsVersion.default.txt"),
        &format!("{default}\r\n"),
    );
    versions.iter().fold(fake, |fake, version| {
        fake.files_in(
            &format!("{VS}/VC/Tools/MSVC/{version}/bin/Host{arch}/{arch}"),
            &["cl.exe", "lib.exe", "link.exe"],
        )
    })
}

fn vswhere_prints(fake: Fake, output: &'static str) -> Fake {
    fake.program(VSWHERE, Ok(output))
}

fn llvm(fake: Fake) -> Fake {
    fake.files_in(
        "/pf/LLVM/bin",
        &["clang-cl.exe", "llvm-lib.exe", "clang.exe"],
    )
}

/// The compiler and archiver chosen, or the message.
fn tools(vars: &Vars, system: &Fake) -> Result<(Tool, Tool), &'static str> {
    let target = Target::from_vars(vars);
    let compiler = compiler(vars, &target, system)?;
    let archiver = archiver(vars, &target, &compiler, system)?;
    Ok((compiler, archiver))
}

fn programs(found: &(Tool, Tool)) -> (&str, &str) {
    (found.0.words[0], found.1.words[0])
}

#[test]
fn visual_studio_through_vswhere_and_its_default_tools_version() {
    let bin = |version: &str| format!("{VS}/VC/Tools/MSVC/{version}/bin/Hostx64/x64");
    // vswhere's output, the tools versions there, the default: the tools
    // found.
    let cases: &[(&str, &[&str], &str, &str)] = &[
        (
            "/vs/2022/BuildTools\r\n",
            &["14.38.33130"],
            "14.38.33130",
            "14.38.33130",
        ),
        // Several versions: the default, not the newest nor the oldest.
        (
            "/vs/2022/BuildTools\r\n",
            &["14.29.30133", "14.38.33130", "14.40.33807"],
            "14.38.33130",
            "14.38.33130",
        ),
        // Blank lines around the path are no path.
        (
            "\r\n  /vs/2022/BuildTools  \r\n\r\n",
            &["14.40.33807"],
            "14.40.33807",
            "14.40.33807",
        ),
    ];
    for &(output, versions, default, found) in cases {
        let system = vswhere_prints(visual_studio(Fake::new(), default, versions, "x64"), output);
        let chosen = tools(shell(WINDOWS_MSVC, &[]), &system).unwrap();
        let cl = format!("{}/cl.exe", bin(found));
        let lib = format!("{}/lib.exe", bin(found));
        assert_eq!(
            programs(&chosen),
            (cl.as_str(), lib.as_str()),
            "{versions:?}"
        );
        for tool in [&chosen.0, &chosen.1] {
            assert_eq!(tool.family, Family::Msvc);
            assert_eq!(
                tool.origin,
                Origin::Found(leak(format!("found in Visual Studio at {VS}")))
            );
        }
        // vswhere asked once, for the newest installation with the host's
        // VC tools, previews too.
        let expected_args: Vec<String> = vswhere_args(X64_TOOLS)
            .iter()
            .map(|arg| arg.to_string())
            .collect();
        assert_eq!(system.ran(), [(VSWHERE.into(), expected_args)]);
    }
    assert_eq!(
        vswhere_args(X64_TOOLS),
        [
            "-latest",
            "-prerelease",
            "-products",
            "*",
            "-requires",
            X64_TOOLS,
            "-property",
            "installationPath"
        ]
    );
}

#[test]
fn an_arm64_host_asks_for_its_own_tools() {
    let system = vswhere_prints(
        visual_studio(Fake::new(), "14.38.33130", &["14.38.33130"], "arm64"),
        VS,
    );
    let chosen = tools(shell(WINDOWS_ARM64, &[]), &system).unwrap();
    let bin = format!("{VS}/VC/Tools/MSVC/14.38.33130/bin/Hostarm64/arm64");
    let (cl, lib) = (format!("{bin}/cl.exe"), format!("{bin}/lib.exe"));
    assert_eq!(programs(&chosen), (cl.as_str(), lib.as_str()));
    assert_eq!(system.ran()[0].1[5], ARM64_TOOLS);
    // An x64-only installation is not an ARM64 host's.
    let system = vswhere_prints(
        visual_studio(Fake::new(), "14.38.33130", &["14.38.33130"], "x64"),
        VS,
    );
    let message = tools(shell(WINDOWS_ARM64, &[]), &system).unwrap_err();
    assert!(message.contains("Hostarm64/arm64/cl.exe"), "{message}");
}

#[test]
fn the_developer_prompts_variables_come_first() {
    let tools_dir = leak(format!("{VS}/VC/Tools/MSVC/14.29.30133"));
    let vs = visual_studio(
        Fake::new(),
        "14.38.33130",
        &["14.29.30133", "14.38.33130"],
        "x64",
    );
    let system = llvm(vswhere_prints(vs, VS));
    // VCToolsInstallDir names the version, which wins over the default.
    let vars = shell(
        WINDOWS_MSVC,
        &[
            ("VCToolsInstallDir", tools_dir),
            ("VCINSTALLDIR", "/vs/2022/BuildTools/VC"),
        ],
    );
    let chosen = tools(vars, &system).unwrap();
    assert_eq!(
        chosen.0.words,
        [format!("{tools_dir}/bin/Hostx64/x64/cl.exe")]
    );
    assert_eq!(
        chosen.1.words,
        [format!("{tools_dir}/bin/Hostx64/x64/lib.exe")]
    );
    assert_eq!(
        chosen.0.origin,
        Origin::Found(leak(format!("found through VCToolsInstallDir={tools_dir}")))
    );
    assert!(system.ran().is_empty(), "vswhere run: {:?}", system.ran());
    // VCINSTALLDIR alone: its default version.
    let vars = shell(WINDOWS_MSVC, &[("VCINSTALLDIR", "/vs/2022/BuildTools/VC")]);
    let chosen = tools(vars, &system).unwrap();
    assert!(
        chosen.0.words[0].contains("/14.38.33130/bin/Hostx64/x64/cl.exe"),
        "{:?}",
        chosen.0
    );
    assert!(system.ran().is_empty());
    // cl.exe and lib.exe on PATH, as a Developer Prompt has them: as
    // before, the plain names.
    let system = system.files_in("/vc/bin", &["cl.exe", "lib.exe"]);
    let vars = shell(
        WINDOWS_MSVC,
        &[("PATH", "/vc/bin"), ("VCToolsInstallDir", tools_dir)],
    );
    let chosen = tools(vars, &system).unwrap();
    assert_eq!(programs(&chosen), ("cl.exe", "lib.exe"));
    assert_eq!(
        (chosen.0.origin, chosen.1.origin),
        (Origin::Default, Origin::Default)
    );
    // Variables naming tools that are not there: the search goes on.
    let vars = shell(WINDOWS_MSVC, &[("VCToolsInstallDir", "/gone/14.1")]);
    let chosen = tools(vars, &system).unwrap();
    assert!(chosen.0.words[0].ends_with("/14.38.33130/bin/Hostx64/x64/cl.exe"));
}

#[test]
fn explicit_variables_always_win() {
    let system = llvm(vswhere_prints(
        visual_studio(Fake::new(), "14.38", &["14.38"], "x64"),
        VS,
    ));
    let vars = shell(WINDOWS_MSVC, &[("CXX", "clang-cl"), ("AR", "llvm-lib")]);
    let chosen = tools(vars, &system).unwrap();
    assert_eq!(programs(&chosen), ("clang-cl", "llvm-lib"));
    assert!(system.ran().is_empty());
    // CXX alone: the archiver is still found.
    let vars = shell(WINDOWS_MSVC, &[("CXX", "clang-cl")]);
    let chosen = tools(vars, &system).unwrap();
    assert_eq!(chosen.0.words, ["clang-cl"]);
    assert!(
        chosen.1.words[0].ends_with("/14.38/bin/Hostx64/x64/lib.exe"),
        "{:?}",
        chosen.1
    );
    // AR alone: the compiler is found, the archiver is AR's.
    let vars = shell(WINDOWS_MSVC, &[("AR", "llvm-lib")]);
    let chosen = tools(vars, &system).unwrap();
    assert!(chosen.0.words[0].ends_with("/14.38/bin/Hostx64/x64/cl.exe"));
    assert_eq!(chosen.1.words, ["llvm-lib"]);
}

#[test]
fn llvm_when_visual_studio_has_no_tools() {
    // vswhere absent, failing, printing nothing, naming an installation
    // without VC tools: each falls through to LLVM's tools.
    let no_vc_tools = vswhere_prints(Fake::new(), VS);
    let cases: Vec<(&str, Fake)> = vec![
        ("absent", Fake::new()),
        (
            "failing",
            Fake::new().program(VSWHERE, Err(RunError::Failed("exit code: 87"))),
        ),
        ("printing nothing", vswhere_prints(Fake::new(), "\r\n")),
        ("no VC tools", no_vc_tools),
    ];
    for (case, fake) in cases {
        let system = llvm(fake);
        let chosen = tools(shell(WINDOWS_MSVC, &[]), &system).unwrap();
        assert_eq!(
            programs(&chosen),
            ("/pf/LLVM/bin/clang-cl.exe", "/pf/LLVM/bin/llvm-lib.exe"),
            "vswhere {case}"
        );
        assert_eq!(chosen.0.family, Family::Msvc, "{case}");
        assert_eq!(chosen.1.family, Family::Msvc, "{case}");
        assert_eq!(
            chosen.0.origin,
            Origin::Found("LLVM's, found in /pf/LLVM/bin")
        );
    }
}

#[test]
fn a_cache_in_rustc_wrapper_runs_the_compiler_found_and_the_archiver_is_found_beside_it() {
    let bin = format!("{VS}/VC/Tools/MSVC/14.38.33130/bin/Hostx64/x64");
    let vs = vswhere_prints(
        visual_studio(Fake::new(), "14.38.33130", &["14.38.33130"], "x64"),
        VS,
    );
    let cases: Vec<(Fake, String, String)> = vec![
        (vs, format!("{bin}/cl.exe"), format!("{bin}/lib.exe")),
        (
            llvm(Fake::new()),
            "/pf/LLVM/bin/clang-cl.exe".into(),
            "/pf/LLVM/bin/llvm-lib.exe".into(),
        ),
    ];
    for (system, cl, lib) in cases {
        let chosen = tools(
            shell(WINDOWS_MSVC, &[("RUSTC_WRAPPER", "sccache")]),
            &system,
        )
        .unwrap();
        assert_eq!(chosen.0.words, ["sccache", cl.as_str()]);
        assert_eq!(chosen.0.family, Family::Msvc);
        assert_eq!(chosen.1.words, [lib.as_str()]);
    }
}

#[test]
fn nothing_found_says_what_was_looked_for_where_and_what_to_set() {
    let common = [
        "quillet_proc_macros: found no C++ compiler for x86_64-pc-windows-msvc; looked for:\n",
        "\n  - cl.exe on PATH (a Developer Command Prompt for Visual Studio puts it there): not there\n",
        "\n  - a Developer Command Prompt's VCToolsInstallDir or VCINSTALLDIR: neither is set\n",
        "\n  - LLVM's clang-cl.exe and llvm-lib.exe in /pf/LLVM/bin: there is no /pf/LLVM/bin/clang-cl.exe\n",
        "\nInstall Visual Studio's C++ build tools for x64 (or LLVM), or name the tools: set CXX and AR, \
         e.g. CXX=clang-cl and AR=llvm-lib with LLVM's bin directory on PATH; CXX_x86_64-pc-windows-msvc, \
         CXX_x86_64_pc_windows_msvc, HOST_CXX and CXX are read in that order, and the same forms of AR.",
    ];
    let vs = "\n  - Visual Studio 2017 or later with the C++ tools for x64 \
              (Microsoft.VisualStudio.Component.VC.Tools.x86.x64), asked of \
              /pf86/Microsoft Visual Studio/Installer/vswhere.exe: ";
    let default_txt = "/vs/2022/BuildTools/VC/Auxiliary/Build/Microsoft.VCToolsVersion.default.txt";
    let cases: Vec<(&str, Fake, String)> = vec![
        ("absent", Fake::new(), "not there (Visual Studio 2017 or later installs it)".into()),
        (
            "failing",
            Fake::new().program(VSWHERE, Err(RunError::Failed("exit code: 87: bad -requires"))),
            "it failed: exit code: 87: bad -requires".into(),
        ),
        ("printing nothing", vswhere_prints(Fake::new(), ""), "it found no installation with them".into()),
        (
            "no VC tools",
            vswhere_prints(Fake::new(), VS),
            format!("it found {VS}, but there is no {default_txt}"),
        ),
        (
            "a default version without its tools",
            vswhere_prints(Fake::new().file(default_txt, "14.38.33130\n"), VS),
            format!("it found {VS}, but there is no {VS}/VC/Tools/MSVC/14.38.33130/bin/Hostx64/x64/cl.exe"),
        ),
        (
            "an empty default file",
            vswhere_prints(Fake::new().file(default_txt, " \r\n"), VS),
            format!("it found {VS}, but {default_txt} names no version"),
        ),
    ];
    for (case, system, outcome) in cases {
        let message = tools(shell(WINDOWS_MSVC, &[]), &system).unwrap_err();
        for part in common {
            assert!(
                message.contains(part.trim_end_matches('\n')),
                "vswhere {case}: {part:?} missing from:\n{message}"
            );
        }
        let line = format!("{vs}{outcome}\n");
        assert!(
            message.contains(line.trim_end()),
            "vswhere {case}: {line:?} missing from:\n{message}"
        );
        // One line for each place looked at, in order.
        assert_eq!(message.matches("\n  - ").count(), 4, "{message}");
    }
    // Without the variables of Program Files: said so.
    let vars = vars_for(WINDOWS_MSVC, &[]);
    let message = tools(vars, &Fake::new()).unwrap_err();
    assert!(
        message.contains(
            "(Microsoft.VisualStudio.Component.VC.Tools.x86.x64): ProgramFiles(x86) is not set"
        ),
        "{message}"
    );
    assert!(
        message.contains("LLVM's clang-cl.exe and llvm-lib.exe: ProgramFiles is not set"),
        "{message}"
    );
    // The Developer Prompt's variables, when set but wrong, are named.
    let vars = shell(WINDOWS_MSVC, &[("VCToolsInstallDir", "/gone/14.1")]);
    let message = tools(vars, &Fake::new()).unwrap_err();
    assert!(message.contains("\n  - cl.exe through VCToolsInstallDir=/gone/14.1: there is no /gone/14.1/bin/Hostx64/x64/cl.exe"), "{message}");
    // The archiver alone (CXX named): the message is the archiver's.
    let vars = shell(WINDOWS_MSVC, &[("CXX", "clang-cl")]);
    let message = tools(vars, &Fake::new()).unwrap_err();
    assert!(
        message.starts_with("quillet_proc_macros: found no archiver for x86_64-pc-windows-msvc"),
        "{message}"
    );
    assert!(message.contains("\n  - lib.exe on PATH"), "{message}");
}

#[test]
fn only_msvc_hosts_visual_studio_has_tools_for_are_searched() {
    // A 32-bit x86 host, or a GNU one: no search, the defaults as before.
    let system = llvm(vswhere_prints(Fake::new(), VS));
    let chosen = tools(shell("i686-pc-windows-msvc", &[]), &system).unwrap();
    assert_eq!(programs(&chosen), ("cl.exe", "lib.exe"));
    let chosen = tools(shell(WINDOWS_GNU, &[]), &system).unwrap();
    assert_eq!(programs(&chosen), ("c++", "ar"));
    let chosen = tools(shell(LINUX, &[]), &system).unwrap();
    assert_eq!(programs(&chosen), ("c++", "ar"));
    assert!(system.ran().is_empty());
}
