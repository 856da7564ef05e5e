//! The public macros, through the procedural macros, against `std::format!` / `concat!`.

use standin_runtime::{
    concatcp, formatc, formatc_if, formatcp, formatcp_if, writec, Error, StrWriter,
};

const N: usize = 3;
const NAME: &str = "q\"u\till";

#[test]
fn concatenation() {
    const S: &str = concatcp!("a", (2u8) + 1, -7i64, true, 'é', NAME, u128::MAX,);
    assert_eq!(
        S,
        format!("a{}{}{}{}{}{}", 3, -7, true, 'é', NAME, u128::MAX)
    );
    const EMPTY: &str = concatcp!();
    assert_eq!(EMPTY, "");
}

#[test]
fn constant_formatting() {
    const S: &str = formatcp!(
        "{} {:?} {x:#x} {:b} {N} {{}} {NAME:?}",
        (2u8) + 1,
        NAME,
        -1i8,
        x = 255u16
    );
    assert_eq!(
        S,
        format!(
            "{} {:?} {x:#x} {:b} {N} {{}} {NAME:?}",
            (2u8) + 1,
            NAME,
            -1i8,
            x = 255u16
        )
    );
    const C: &str = formatcp!(concat!("<{}", "|{:X}>"), 'c', 0xabcu32);
    assert_eq!(C, "<c|ABC>");
    const YES: &str = formatcp_if!(N > 1, "n={}", N);
    const NO: &str = formatcp_if!(N > 5, "n={}", N);
    assert_eq!((YES, NO), ("n=3", ""));
}

#[test]
fn formatter_formatting() {
    const S: &str = formatc!(
        "{}|{:x}|{w}|{:?}",
        5,
        |f| f.write_str("user"),
        NAME,
        w = |f| writec!(f, "[{}]", N)
    );
    assert_eq!(S, format!("{}|{}|[{}]|{:?}", 5, "user", N, NAME));
    const YES: &str = formatc_if!(N > 1, "{:#?}", NAME);
    const NO: &str = formatc_if!(N > 5, "{:#?}", NAME);
    assert_eq!((YES, NO), (format!("{NAME:#?}").as_str(), ""));
}

const fn write_pair<const CAP: usize>(
    w: &mut StrWriter<CAP>,
    a: u32,
    b: &str,
) -> standin_runtime::Result {
    writec!(w, "{a}-{:?}", b)
}

#[test]
fn writing() {
    const OK: (standin_runtime::Result, usize) = {
        let mut w = StrWriter::<16>::new();
        let res = write_pair(&mut w, 12, "xy");
        (res, w.len())
    };
    assert_eq!(OK, (Ok(()), 7));

    let mut w = StrWriter::<5>::new();
    assert_eq!(write_pair(&mut w, 12, "xy"), Err(Error::NotEnoughSpace));
    assert_eq!(w.as_str(), "12-");
}
