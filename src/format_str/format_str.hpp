// Format strings as data: a string literal's value taken apart into the
// pieces of literal text and the placeholders, in order, each placeholder
// with the formatting flags that say how its argument is rendered; and the
// first error the parser meets, with its message.
//
// Parsing is pure text processing over the value as the literal reader
// gives it (unicode escapes decoded, every other escape in source form). It
// stops at the first error, reported with its byte position in the value.
// Texts of the components are pieces of the value where they can be (it
// outlives them, in the input or the arena), else built in the arena.
#pragma once

#include "errors/errors.hpp"
#include "parse/parse.hpp"

namespace quillet {

// ---------------------------------------------------------------------------
// How one formatted argument is rendered: display or debug output, the
// number base of debug output, and the alternate (`#`) form. The generated
// code names them as the runtime's method and flags constant
// (codegen/codegen.hpp).

enum class NumberFormatting : uint8_t { Regular, Hex, LowHex, Bin };

[[nodiscard]] constexpr bool is_regular(NumberFormatting n) noexcept {
    return n == NumberFormatting::Regular;
}

enum class AlternateMode : uint8_t { Alternate, Plain };

// Display, or Debug with a number base. Display has no base of its own:
// where one is needed, `Regular` stands for it.
struct FormattingKind {
    bool is_debug = false;
    NumberFormatting number = NumberFormatting::Regular;

    static constexpr FormattingKind display() noexcept { return FormattingKind{}; }
    static constexpr FormattingKind debug(NumberFormatting number) noexcept { return FormattingKind{true, number}; }

    constexpr bool operator==(const FormattingKind&) const noexcept = default;
};

struct FormattingFlags {
    AlternateMode alternate = AlternateMode::Plain;
    FormattingKind kind;

    static constexpr FormattingFlags display(AlternateMode alternate) noexcept {
        return FormattingFlags{alternate, FormattingKind::display()};
    }
    static constexpr FormattingFlags debug(NumberFormatting number, AlternateMode alternate) noexcept {
        return FormattingFlags{alternate, FormattingKind::debug(number)};
    }

    // The number base the runtime constant encodes: `Regular` for display.
    [[nodiscard]] constexpr NumberFormatting number() const noexcept {
        return kind.is_debug ? kind.number : NumberFormatting::Regular;
    }

    constexpr bool operator==(const FormattingFlags&) const noexcept = default;
};

// ---------------------------------------------------------------------------
// The components of a format string.

// The argument a placeholder refers to: a name (`Ident`) or a position
// (`Positional`, with or without an index); the name and the index share
// their place, only the one of the kind meaningful.
struct WhichArg {
    enum class Kind : uint8_t { Ident, Positional };
    union {
        Str name;        // Ident: the text as written
        uint64_t index;  // Positional with has_index
    };
    Kind kind = Kind::Positional;
    bool has_index = false;  // Positional: false for `{}`

    constexpr WhichArg() noexcept : name() {}
    static constexpr WhichArg ident(Str name) noexcept {
        WhichArg out;
        out.kind = Kind::Ident;
        out.name = name;
        return out;
    }
    // `{}`: the next implicit position.
    static constexpr WhichArg positional() noexcept { return WhichArg(); }
    static constexpr WhichArg positional(uint64_t index) noexcept {
        WhichArg out;
        out.has_index = true;
        out.index = index;
        return out;
    }

    constexpr bool operator==(const WhichArg& other) const noexcept {
        if (kind != other.kind || has_index != other.has_index) {
            return false;
        }
        if (kind == Kind::Ident) {
            return name == other.name;
        }
        return !has_index || index == other.index;
    }
};

// One placeholder.
struct FmtArg {
    WhichArg which_arg;
    FormattingFlags formatting;
    StrRawness rawness;  // of the literal it came from

    bool operator==(const FmtArg&) const noexcept = default;
};

// Literal text (brace escapes resolved, never empty) or a placeholder: a
// tagged union, a format string holding one per piece.
class FmtStrComponent {
public:
    struct Text {
        Str text;
        StrRawness rawness;
        bool operator==(const Text&) const noexcept = default;
    };
    enum class Kind : uint8_t { Text, Arg };

    FmtStrComponent() noexcept : text_() {}
    FmtStrComponent(Text t) noexcept : text_(t) {}                     // NOLINT(google-explicit-constructor)
    FmtStrComponent(FmtArg a) noexcept : arg_(a), kind_(Kind::Arg) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] const Text* text() const noexcept { return kind_ == Kind::Text ? &text_ : nullptr; }
    [[nodiscard]] const FmtArg* arg() const noexcept { return kind_ == Kind::Arg ? &arg_ : nullptr; }

    bool operator==(const FmtStrComponent& other) const noexcept {
        return kind_ == other.kind_ && (kind_ == Kind::Text ? text_ == other.text_ : arg_ == other.arg_);
    }

private:
    union {
        Text text_;
        FmtArg arg_;
    };
    Kind kind_ = Kind::Text;
};

struct FormatStr {
    Vec<FmtStrComponent> list;
};

// ---------------------------------------------------------------------------
// The first error of a parse: what went wrong and at which byte of the
// literal's value, and its message as a compile error at the string literal.

struct ParseErrorKind {
    enum class Variant : uint8_t {
        UnclosedArg,        // an opening brace without a closing one
        InvalidClosedArg,   // a `}` in literal text that is not part of `}}`
        NotANumber,         // a selector that starts with a digit but is not a number
        NotAnIdent,         // a selector that is not an identifier
        UnknownFormatting,  // unsupported formatting after the colon
    };

    Variant variant = Variant::UnclosedArg;
    // The offending text, a piece of the parsed value; empty and unused for
    // the two brace kinds.
    Str what;

    static constexpr ParseErrorKind unclosed_arg() noexcept { return {Variant::UnclosedArg, Str()}; }
    static constexpr ParseErrorKind invalid_closed_arg() noexcept { return {Variant::InvalidClosedArg, Str()}; }
    static constexpr ParseErrorKind not_a_number(Str what) noexcept { return {Variant::NotANumber, what}; }
    static constexpr ParseErrorKind not_an_ident(Str what) noexcept { return {Variant::NotAnIdent, what}; }
    static constexpr ParseErrorKind unknown_formatting(Str what) noexcept { return {Variant::UnknownFormatting, what}; }

    // True for the kinds that carry offending text.
    [[nodiscard]] constexpr bool has_what() const noexcept {
        return variant != Variant::UnclosedArg && variant != Variant::InvalidClosedArg;
    }

    // Appends the kind's line of the message.
    void write_to(StrBuf& out) const noexcept;

    constexpr bool operator==(const ParseErrorKind&) const noexcept = default;
};

struct ParseError {
    // A byte range of the literal's value: [start, end).
    struct Range {
        uint32_t start = 0;
        uint32_t end = 0;
        constexpr bool operator==(const Range&) const noexcept = default;
    };

    ParseErrorKind kind;
    uint32_t pos = 0;  // byte offset in the literal's value

    // [pos, pos + length of the offending text); empty for the brace kinds.
    [[nodiscard]] Range error_span() const noexcept;

    // The Error of one message at `span` (the string literal), for the
    // value `source` that was parsed.
    [[nodiscard]] Error to_error(Arena& arena, tt::Span span, Str source) const noexcept;

    constexpr bool operator==(const ParseError&) const noexcept = default;
};

// The value of a format-string parsing step, or the first ParseError. Both
// are plain data; the value of a failed step is left default.
template <class T>
class [[nodiscard]] FormatStrResult {
public:
    FormatStrResult(T value) noexcept : value_(value) {}                          // NOLINT(google-explicit-constructor)
    FormatStrResult(ParseError error) noexcept : failed_(true), error_(error) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const noexcept { return !failed_; }
    T& value() noexcept { return value_; }
    const T& value() const noexcept { return value_; }
    const ParseError& error() const noexcept { return error_; }

private:
    T value_{};
    bool failed_ = false;
    ParseError error_;
};

// ---------------------------------------------------------------------------
// The steps of the parser; every position is a byte offset into the whole
// value, `offset` being where `text` starts in it.

FormatStrResult<FormatStr> parse_format_str(Arena& arena, Str text, StrRawness rawness) noexcept;
// The same, appending the components to `list` (which then holds those
// before the first error too); false and `error` set on that error.
bool append_format_str(Arena& arena, Str text, StrRawness rawness, Vec<FmtStrComponent>& list,
                       ParseError& error) noexcept;
// An identifier of Unicode XID characters, not `_` alone; no `r#`.
[[nodiscard]] bool is_ident(Str text) noexcept;

}  // namespace quillet
