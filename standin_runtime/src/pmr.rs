//! Items named by the code that the procedural macros generate.

use core::marker::PhantomData;

use crate::fmt::{Formatter, StrWriter};
use crate::render::{int_bits, write_value, Value};
use crate::Result;

pub use crate::render::Integer;
pub use core::result::Result::{Err, Ok};

/// The number base of a debug rendering of an integer.
#[derive(Debug, Copy, Clone, PartialEq, Eq)]
pub enum NumberFormatting {
    /// Decimal digits, with a leading `-` for negative numbers.
    Decimal,
    /// Uppercase hexadecimal digits of the two's-complement bits (`{:X}`).
    Hexadecimal,
    /// Lowercase hexadecimal digits of the two's-complement bits (`{:x}`).
    LowerHexadecimal,
    /// Binary digits of the two's-complement bits (`{:b}`).
    Binary,
}

/// How one placeholder renders its value: the number base (used by debug renderings of integers
/// only) and whether the alternate form (`#`) was asked for.
#[derive(Debug, Copy, Clone, PartialEq, Eq)]
pub struct FormattingFlags {
    number: NumberFormatting,
    alternate: bool,
}

impl FormattingFlags {
    /// Decimal, not alternate.
    pub const NEW: Self = Self::new(NumberFormatting::Decimal, false);
    #[doc(hidden)]
    pub const __REG: Self = Self::new(NumberFormatting::Decimal, false);
    #[doc(hidden)]
    pub const __HEX: Self = Self::new(NumberFormatting::Hexadecimal, false);
    #[doc(hidden)]
    pub const __LOWHEX: Self = Self::new(NumberFormatting::LowerHexadecimal, false);
    #[doc(hidden)]
    pub const __BIN: Self = Self::new(NumberFormatting::Binary, false);
    #[doc(hidden)]
    pub const __A_REG: Self = Self::new(NumberFormatting::Decimal, true);
    #[doc(hidden)]
    pub const __A_HEX: Self = Self::new(NumberFormatting::Hexadecimal, true);
    #[doc(hidden)]
    pub const __A_LOWHEX: Self = Self::new(NumberFormatting::LowerHexadecimal, true);
    #[doc(hidden)]
    pub const __A_BIN: Self = Self::new(NumberFormatting::Binary, true);

    /// Flags with this base and alternate form.
    pub const fn new(number: NumberFormatting, alternate: bool) -> Self {
        FormattingFlags { number, alternate }
    }

    /// The number base.
    pub const fn number_formatting(self) -> NumberFormatting {
        self.number
    }

    /// Whether the alternate form (`#`) was asked for.
    pub const fn is_alternate(self) -> bool {
        self.alternate
    }
}

/// One value of a constant argument list, with how to render it.
#[derive(Copy, Clone)]
pub struct PArgument {
    value: Value<'static>,
    debug: bool,
    flags: FormattingFlags,
}

/// Turns a value into a [`PArgument`] in constant context.
pub struct PConvWrapper<T>(pub T);

macro_rules! pconv_impls {
    ($(impl[$($gen:tt)*] $ty:ty => |$v:ident| $value:expr;)*) => {$(
        impl<$($gen)*> PConvWrapper<$ty> {
            /// The value, rendered with `Display`.
            pub const fn to_pargument_display(self, flags: FormattingFlags) -> PArgument {
                let $v = self.0;
                PArgument { value: $value, debug: false, flags }
            }

            /// The value, rendered with `Debug` (integers in the base of `flags`).
            pub const fn to_pargument_debug(self, flags: FormattingFlags) -> PArgument {
                let $v = self.0;
                PArgument { value: $value, debug: true, flags }
            }
        }
    )*};
}

pconv_impls! {
    impl[T: Integer] T => |v| Value::Int(int_bits(v));
    impl[] &'static str => |v| Value::Str(v);
    impl[] bool => |v| Value::Bool(v);
    impl[] char => |v| Value::Char(v);
}

#[doc(hidden)]
pub const fn __concat_len(arguments: &[PArgument]) -> usize {
    let mut len = 0usize;
    let mut f = Formatter::__measuring(&mut len);
    write_all(arguments, &mut f);
    len
}

#[doc(hidden)]
pub const fn __concat_bytes<const N: usize>(arguments: &[PArgument]) -> [u8; N] {
    let mut buf = [0u8; N];
    let mut len = 0usize;
    let mut f = Formatter::__writing(&mut buf, &mut len);
    write_all(arguments, &mut f);
    buf
}

const fn write_all(arguments: &[PArgument], f: &mut Formatter<'_>) {
    let mut i = 0;
    while i < arguments.len() {
        let arg = arguments[i];
        __expect_ok(write_value(
            arg.value,
            arg.debug,
            &mut f.make_formatter(arg.flags),
        ));
        i += 1;
    }
}

#[doc(hidden)]
pub const fn __bytes_to_str(bytes: &[u8]) -> &str {
    match core::str::from_utf8(bytes) {
        Ok(s) => s,
        Err(_) => panic!("formatted text is UTF-8"),
    }
}

/// Stops constant evaluation when a write into a buffer of the measured size failed, which means
/// the formatting function wrote differently in its two runs.
#[doc(hidden)]
#[track_caller]
pub const fn __expect_ok(res: Result) {
    if res.is_err() {
        panic!("the formatted text did not fit the length measured for it");
    }
}

/// The argument list of a conditional constant format: generated code implements it for `true`,
/// and every type has the empty list for `false`.
pub trait ConcatArgsIf<T, const B: bool> {
    /// The arguments to concatenate.
    const PARGUMENTS: &'static [PArgument];
}

impl<T, U: ?Sized> ConcatArgsIf<T, false> for U {
    const PARGUMENTS: &'static [PArgument] = &[];
}

/// Turns the value of a user formatter expression (a [`Result`] or `()`) into a [`Result`].
pub struct ToResult<T>(pub T);

impl ToResult<Result> {
    /// The result itself.
    pub const fn to_result(self) -> Result {
        self.0
    }
}

impl ToResult<()> {
    /// Success.
    pub const fn to_result(self) -> Result {
        Ok(())
    }
}

/// Lets the type of the writer pick the conversion that makes a [`Formatter`] over it: its type
/// parameter is inferred from the writer through [`infer_type`](Self::infer_type).
pub struct IsAWriteMarker<W>(PhantomData<fn() -> W>);

impl<W> IsAWriteMarker<W> {
    /// The marker, of a type still to be inferred.
    pub const NEW: Self = IsAWriteMarker(PhantomData);

    /// Fixes the marker's type to the writer's.
    pub const fn infer_type(self, _writer: &W) -> Self {
        self
    }
}

impl<'a, const N: usize> IsAWriteMarker<&'a mut StrWriter<N>> {
    /// A formatter that appends to the writer.
    pub const fn coerce(self, writer: &'a mut StrWriter<N>) -> Formatter<'a> {
        writer.make_formatter(FormattingFlags::NEW)
    }
}

impl<'a, 'w> IsAWriteMarker<&'a mut Formatter<'w>> {
    /// A formatter over the same output.
    pub const fn coerce(self, writer: &'a mut Formatter<'w>) -> Formatter<'a> {
        let flags = writer.flags();
        writer.make_formatter(flags)
    }
}

/// A reference to a value, wrapped so that it has the formatting methods that generated code
/// calls. Integers behind two references (the form the generated code makes of an argument) are
/// accepted generically, so an unsuffixed integer literal still gets its type by fallback; other
/// depths, and the other types, are accepted for each type.
pub struct CoerceFmt<T>(pub T);

macro_rules! coerce_impl {
    ($(impl[$($gen:tt)*] $ty:ty => |$v:ident| $value:expr;)*) => {$(
        impl<$($gen)*> CoerceFmt<$ty> {
            /// Writes the value with `Display`.
            pub const fn const_display_fmt(self, f: &mut Formatter<'_>) -> Result {
                let $v = self.0;
                write_value($value, false, f)
            }

            /// Writes the value with `Debug` (integers in the base of the formatter's flags).
            pub const fn const_debug_fmt(self, f: &mut Formatter<'_>) -> Result {
                let $v = self.0;
                write_value($value, true, f)
            }
        }
    )*};
}

coerce_impl! {
    impl[T: Integer] &&T => |v| Value::Int(int_bits(**v));
}

macro_rules! coerce_impls_for {
    (int: $($ty:ty),*) => {$(
        coerce_impl! {
            impl[] &$ty => |v| Value::Int(int_bits(*v));
            impl[] &&&$ty => |v| Value::Int(int_bits(***v));
            impl[] &&&&$ty => |v| Value::Int(int_bits(****v));
        }
    )*};
    ($variant:ident: $ty:ty) => {
        coerce_impl! {
            impl[] &$ty => |v| Value::$variant(*v);
            impl[] &&$ty => |v| Value::$variant(**v);
            impl[] &&&$ty => |v| Value::$variant(***v);
            impl[] &&&&$ty => |v| Value::$variant(****v);
        }
    };
}

coerce_impls_for!(int: u8, u16, u32, u64, u128, usize, i8, i16, i32, i64, i128, isize);
coerce_impls_for!(Bool: bool);
coerce_impls_for!(Char: char);

coerce_impl! {
    impl[] &str => |v| Value::Str(v);
    impl[] &&str => |v| Value::Str(v);
    impl[] &&&str => |v| Value::Str(v);
    impl[] &&&&str => |v| Value::Str(v);
    impl[] &&&&&str => |v| Value::Str(v);
}
