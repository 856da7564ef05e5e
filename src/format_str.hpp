// A format string taken apart: the pieces of literal text and the
// placeholders of one string literal's value, in order.
//
// Parsing is pure text processing over the value as the literal reader
// gives it (unicode escapes decoded, every other escape in source form). It
// stops at the first error, reported with its byte position in the value.
// Texts of the components are pieces of the value where they can be (it
// outlives them, in the input or the arena), else built in the arena.
#pragma once

#include "format_str/errors.hpp"
#include "formatting.hpp"
#include "parse_utils.hpp"
#include "tt/base.hpp"

namespace quillet {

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

    static FmtArg new_(WhichArg which_arg, FormattingFlags formatting, StrRawness rawness) noexcept {
        return FmtArg{which_arg, formatting, rawness};
    }

    bool operator==(const FmtArg&) const noexcept = default;
};

// Literal text (brace escapes resolved, never empty) or a placeholder: a
// tagged union, a format string holding one per piece.
class FmtStrComponent {
public:
    struct Str {
        quillet::Str text;
        StrRawness rawness;
        bool operator==(const Str&) const noexcept = default;
    };
    enum class Kind : uint8_t { Str, Arg };

    FmtStrComponent() noexcept : str_() {}
    FmtStrComponent(Str s) noexcept : str_(s) {}                       // NOLINT(google-explicit-constructor)
    FmtStrComponent(FmtArg a) noexcept : arg_(a), kind_(Kind::Arg) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] const Str* str() const noexcept { return kind_ == Kind::Str ? &str_ : nullptr; }
    [[nodiscard]] const FmtArg* arg() const noexcept { return kind_ == Kind::Arg ? &arg_ : nullptr; }

    bool operator==(const FmtStrComponent& other) const noexcept {
        return kind_ == other.kind_ && (kind_ == Kind::Str ? str_ == other.str_ : arg_ == other.arg_);
    }

private:
    union {
        Str str_;
        FmtArg arg_;
    };
    Kind kind_ = Kind::Str;
};

struct FormatStr {
    Vec<FmtStrComponent> list;

    static ParseResult<FormatStr> parse(Arena& arena, Str text, StrRawness rawness) noexcept;
};

// The steps of the parser; every position is a byte offset into the whole
// value, `offset` being where `text` starts in it.

ParseResult<FormatStr> parse_format_str(Arena& arena, Str text, StrRawness rawness) noexcept;
// The same, appending the components to `list` (which then holds those
// before the first error too); false and `error` set on that error.
bool append_format_str(Arena& arena, Str text, StrRawness rawness, Vec<FmtStrComponent>& list,
                       ParseError& error) noexcept;
// Resolves `}}` in one stretch of literal text; a lone `}` is an error.
ParseResult<Str> parse_mid_str(Arena& arena, Str text, uint32_t offset) noexcept;
// The inside of one placeholder, `offset` being the byte after its `{`.
ParseResult<FmtArg> parse_fmt_arg(Str text, uint32_t offset, StrRawness rawness) noexcept;
// The selector, before the colon.
ParseResult<WhichArg> parse_which_arg(Str text, uint32_t offset) noexcept;
// The formatting, after the colon.
ParseResult<FormattingFlags> parse_formatting(Str text, uint32_t offset) noexcept;
ParseResult<WhichArg> parse_ident(Str text, uint32_t offset) noexcept;
// An identifier of Unicode XID characters, not `_` alone; no `r#`.
[[nodiscard]] bool is_ident(Str text) noexcept;

// What find_from gives when there is no such byte.
inline constexpr uint32_t kNotFound = UINT32_MAX;
// The first `c` at or after byte `from`, counted from the start of `text`,
// or kNotFound.
[[nodiscard]] uint32_t find_from(Str text, char c, uint32_t from) noexcept;
// Appends `Str(text, rawness)` unless `text` is empty; never merges.
void push_arg_str(Arena& arena, Vec<FmtStrComponent>& list, Str text, StrRawness rawness) noexcept;

}  // namespace quillet
