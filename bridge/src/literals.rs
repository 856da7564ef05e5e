//! Literals of an answer as the compiler's: typed constructors where the
//! text is a plain string or a decimal integer (the most common, and far
//! cheaper than the compiler's lexer inside the compiler), the lexer for
//! everything else.

use proc_macro::Literal;

use super::wire::INTEGER_SUFFIXES;

/// The literal with this source text: typed constructors for the common
/// plain strings and integers, the compiler's lexer for everything else.
pub(super) fn rebuild_literal(text: &str) -> Option<Literal> {
    let bytes = text.as_bytes();
    let first = *bytes.first()?;
    if first == b'"' && bytes.len() >= 2 && bytes[bytes.len() - 1] == b'"' {
        let body = &text[1..text.len() - 1];
        // Bytes, not chars: the three are ASCII, and a plain byte test is
        // far less for the compiler to build than a char-set search.
        if !body
            .as_bytes()
            .iter()
            .any(|&b| b == b'\\' || b == b'"' || b == b'\r')
        {
            return Some(Literal::string(body));
        }
        if let Some(value) = unescape(body) {
            return Some(Literal::string(&value));
        }
    } else if first.is_ascii_digit() {
        if let Some(literal) = integer_literal(text) {
            return Some(literal);
        }
    }
    text.parse::<Literal>().ok()
}

/// The value of a cooked string body that uses only the common escapes;
/// None for anything else (line continuations, stray quotes), which the
/// compiler's lexer then judges.
fn unescape(body: &str) -> Option<String> {
    let mut out = String::with_capacity(body.len());
    let mut chars = body.chars();
    while let Some(c) = chars.next() {
        match c {
            '\\' => {}
            '"' | '\r' => return None,
            _ => {
                out.push(c);
                continue;
            }
        }
        out.push(match chars.next()? {
            'n' => '\n',
            'r' => '\r',
            't' => '\t',
            '0' => '\0',
            '\\' => '\\',
            '"' => '"',
            '\'' => '\'',
            'x' => {
                let hex = [chars.next()?, chars.next()?];
                let value = hex[0].to_digit(16)? * 16 + hex[1].to_digit(16)?;
                if value > 0x7f {
                    return None;
                }
                char::from_u32(value)?
            }
            'u' => {
                if chars.next()? != '{' {
                    return None;
                }
                let mut value: u32 = 0;
                let mut digits = 0;
                loop {
                    let d = chars.next()?;
                    if d == '}' {
                        break;
                    }
                    value = value.checked_mul(16)?.checked_add(d.to_digit(16)?)?;
                    digits += 1;
                    if digits > 6 {
                        return None;
                    }
                }
                if digits == 0 {
                    return None;
                }
                char::from_u32(value)?
            }
            _ => return None,
        });
    }
    Some(out)
}

/// Plain decimal integers, optionally with an integer suffix: `0usize`, `42`.
fn integer_literal(text: &str) -> Option<Literal> {
    let bytes = text.as_bytes();
    let mut end = 0;
    while end < bytes.len() && bytes[end].is_ascii_digit() {
        end += 1;
    }
    let suffix = &bytes[end..];
    let mut number = 0;
    while number < INTEGER_SUFFIXES.len() && INTEGER_SUFFIXES[number].as_bytes() != suffix {
        number += 1;
    }
    if number == INTEGER_SUFFIXES.len() {
        return None;
    }
    typed_integer(decimal(&bytes[..end])?, number)
}

/// An integer literal the core hinted at: digits, then suffix number
/// `suffix` (below the number of suffixes: the walk checked it). The core
/// sends at most nineteen digits, which 64 bits always hold and whose
/// arithmetic is plain code unoptimised; any other text goes the long way.
pub(super) fn hinted_integer(text: &str, suffix: usize) -> Option<Literal> {
    let bytes = text.as_bytes();
    let suffix_len = INTEGER_SUFFIXES[suffix].len();
    if bytes.len() <= suffix_len || bytes.len() - suffix_len > 19 {
        return None;
    }
    let digits = bytes.len() - suffix_len;
    let mut value: u64 = 0;
    let mut i = 0;
    while i < digits {
        let digit = bytes[i].wrapping_sub(b'0');
        if digit > 9 {
            return None;
        }
        value = value * 10 + digit as u64;
        i += 1;
    }
    typed_integer(value as u128, suffix)
}

/// The value of one or more decimal digits, if they fit.
fn decimal(digits: &[u8]) -> Option<u128> {
    // Nineteen digits always fit 64 bits, whose arithmetic is plain code
    // unoptimised where 128-bit checked steps are calls.
    let mut small: u64 = 0;
    let mut i = 0;
    while i < digits.len() && i < 19 {
        if !digits[i].is_ascii_digit() {
            return None;
        }
        small = small * 10 + (digits[i] - b'0') as u64;
        i += 1;
    }
    let mut value = small as u128;
    while i < digits.len() {
        if !digits[i].is_ascii_digit() {
            return None;
        }
        value = value
            .checked_mul(10)?
            .checked_add((digits[i] - b'0') as u128)?;
        i += 1;
    }
    if digits.is_empty() {
        return None;
    }
    Some(value)
}

/// The typed literal of `value` with suffix number `suffix`, if it fits.
fn typed_integer(value: u128, suffix: usize) -> Option<Literal> {
    // One range check against the type's largest value, then plain casts
    // (each lossless after it): the same refusals as a `try_into` per arm,
    // without a conversion instantiated per integer type.
    if suffix >= INTEGER_MAX.len() || value > INTEGER_MAX[suffix] {
        return None;
    }
    Some(match suffix {
        0 => Literal::u128_unsuffixed(value),
        1 => Literal::usize_suffixed(value as usize),
        2 => Literal::u8_suffixed(value as u8),
        3 => Literal::u16_suffixed(value as u16),
        4 => Literal::u32_suffixed(value as u32),
        5 => Literal::u64_suffixed(value as u64),
        6 => Literal::u128_suffixed(value),
        7 => Literal::isize_suffixed(value as isize),
        8 => Literal::i8_suffixed(value as i8),
        9 => Literal::i16_suffixed(value as i16),
        10 => Literal::i32_suffixed(value as i32),
        11 => Literal::i64_suffixed(value as i64),
        _ => Literal::i128_suffixed(value as i128),
    })
}

/// The largest value of each suffix's type, by suffix number as in
/// INTEGER_SUFFIXES (the unsuffixed literal is read as a u128).
const INTEGER_MAX: [u128; 13] = [
    u128::MAX,
    usize::MAX as u128,
    u8::MAX as u128,
    u16::MAX as u128,
    u32::MAX as u128,
    u64::MAX as u128,
    u128::MAX,
    isize::MAX as u128,
    i8::MAX as u128,
    i16::MAX as u128,
    i32::MAX as u128,
    i64::MAX as u128,
    i128::MAX as u128,
];

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn decimal_digits_are_read_and_overflow_refused() {
        let u128_max = u128::MAX.to_string();
        let too_big = format!("{u128_max}0");
        let cases: [(&str, Option<u128>); 10] = [
            ("0", Some(0)),
            ("007", Some(7)),
            ("18446744073709551616", Some(1 << 64)),
            (&u128_max, Some(u128::MAX)),
            (&too_big, None),
            ("", None),
            ("1_0", None),
            ("1u8", None),
            ("9999999999999999999", Some(9_999_999_999_999_999_999)),
            ("12345678901234567890x", None),
        ];
        for (text, value) in cases {
            assert_eq!(decimal(text.as_bytes()), value, "{text:?}");
        }
    }

    #[test]
    fn common_escapes_are_read_and_the_rest_left_to_the_lexer() {
        let cases: [(&str, Option<&str>); 12] = [
            (r"plain", Some("plain")),
            (r"a\nb\tc\r\0", Some("a\nb\tc\r\0")),
            (r#"\\ \" \'"#, Some("\\ \" '")),
            (r"\x41\x7f", Some("A\x7f")),
            (r"\u{e9}\u{10FFFF}", Some("\u{e9}\u{10ffff}")),
            (r"\x80", None),
            (r"\u{110000}", None),
            (r"\u{1234567}", None),
            (r"\u{}", None),
            ("line \\\n continued", None),
            ("a \" b", None),
            (r"trailing \", None),
        ];
        for (body, value) in cases {
            assert_eq!(unescape(body).as_deref(), value, "{body:?}");
        }
    }
}
