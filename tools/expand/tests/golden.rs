//! The golden cases of `tests/expand/` run on the inspector as cargo builds
//! it (CTest runs them on the one CMake builds): the same output, byte for
//! byte, and the same exit status.

use std::path::Path;
use std::process::Command;

#[test]
fn golden_cases_hold_for_the_cargo_build() {
    let script = Path::new(env!("CARGO_MANIFEST_DIR")).join("golden.sh");
    let output = Command::new("bash")
        .arg(&script)
        .arg(env!("CARGO_BIN_EXE_quillet-expand"))
        .output()
        .expect("cannot run golden.sh");
    assert!(
        output.status.success(),
        "golden cases differ:\n{}",
        String::from_utf8_lossy(&output.stderr)
    );
}
