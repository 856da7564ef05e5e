// The formatting macros' arguments after binding: the local variables that
// hold argument values, and the expansion plan, one item per format-string
// component, in format-string order.
//
// Records are plain data in the call's arena: token streams are ranges of
// the input's tape, identifiers and texts lie in the input or the arena.
// Where the old core had an optional, a record holds `has_x` and the value
// (meaningful only when set); where it had a variant, a kind and one
// member per alternative (only the one of its kind meaningful).
#pragma once

#include "builder/quote.hpp"
#include "error.hpp"
#include "format_str.hpp"
#include "formatting.hpp"
#include "parse_utils.hpp"
#include "shared_arg_parsing.hpp"
#include "spanned.hpp"
#include "tt/base.hpp"
#include "tt/token.hpp"

namespace quillet {

// One argument as written: `name = value`, a formatter `|f| expr`, or a
// plain value.
struct UncheckedFormatArg {
    tt::TokenStream expr;
    tt::Ident ident;      // has_ident
    tt::Ident fmt_ident;  // has_fmt_ident
    Spans spans;
    bool has_ident = false;      // `name = ...`
    bool has_fmt_ident = false;  // `|f| ...`

    static Result<UncheckedFormatArg> parse(ParseBuffer& input) noexcept;
};

struct UncheckedFormatArgs {
    FormatStr literal;
    Vec<UncheckedFormatArg> args;

    static Result<UncheckedFormatArgs> parse(ParseBuffer& input) noexcept;
};

// An argument after binding: a tagged union.
struct FormatArg {
    struct Local {
        tt::Ident ident;
    };
    struct WithFormatter {
        tt::TokenStream expr;
        tt::Ident fmt_ident;
    };
    enum class Kind : uint8_t { Local, WithFormatter };

    FormatArg() noexcept : local() {}
    FormatArg(Local l) noexcept : local(l) {}  // NOLINT(google-explicit-constructor)
    FormatArg(WithFormatter w) noexcept        // NOLINT(google-explicit-constructor)
        : with_formatter(w), kind(Kind::WithFormatter) {}

    union {
        Local local;                   // Kind::Local
        WithFormatter with_formatter;  // Kind::WithFormatter
    };
    Kind kind = Kind::Local;
};

struct LocalVariable {
    tt::Ident ident;
    tt::TokenStream expr;
};

struct ExpandFormatted {
    FormattingFlags format;
    tt::Ident local_variable;
};

struct ExpandWithFormatter {
    FormattingFlags format;
    tt::Ident fmt_ident;
    tt::TokenStream expr;
};

// One item of the expansion plan: a tagged union, one per format-string
// component. An item with a user formatter (rare, and refused by the
// constant macros) is a record of its own in the arena, so the common two
// stay small.
class ExpandInto {
public:
    // Literal text, in the form of the literal it came from.
    struct Str {
        quillet::Str text;  // in the input or the arena
        StrRawness rawness;
    };
    enum class Kind : uint8_t { Str, Formatted, WithFormatter };

    ExpandInto() noexcept : str_() {}
    ExpandInto(Str s) noexcept : str_(s) {}  // NOLINT(google-explicit-constructor)
    ExpandInto(ExpandFormatted f) noexcept   // NOLINT(google-explicit-constructor)
        : formatted_(f), kind_(Kind::Formatted) {}
    // `w` must live as long as the plan (in the call's arena).
    explicit ExpandInto(const ExpandWithFormatter* w) noexcept : with_formatter_(w), kind_(Kind::WithFormatter) {}

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] const Str* str() const noexcept { return kind_ == Kind::Str ? &str_ : nullptr; }
    [[nodiscard]] const ExpandFormatted* formatted() const noexcept {
        return kind_ == Kind::Formatted ? &formatted_ : nullptr;
    }
    [[nodiscard]] const ExpandWithFormatter* with_formatter() const noexcept {
        return kind_ == Kind::WithFormatter ? with_formatter_ : nullptr;
    }

    // Writes one expression that writes this item through the formatter
    // named `formatter` and evaluates to the runtime's result value
    // (format_args/fmt_call.cpp).
    void fmt_call(builder::Writer& w, const tt::Ident& formatter) const noexcept;

private:
    union {
        Str str_;
        ExpandFormatted formatted_;
        const ExpandWithFormatter* with_formatter_;
    };
    Kind kind_ = Kind::Str;
};

struct FormatArgs {
    bool has_condition = false;  // set by FormatIfArgs only
    ExprArg condition;
    Vec<LocalVariable> local_variables;
    Vec<ExpandInto> expanded_into;

    // With the local prefix `__quillet_local_` at the call site.
    static Result<FormatArgs> parse(ParseBuffer& input) noexcept;
    static Result<FormatArgs> parse_with(ParseBuffer& input, const tt::Ident& prefix) noexcept;
};

// Reads one format-string item (a literal, or `concat!` of items, inside
// any invisible groups) and appends its components to `target`.
Result<Unit> parse_fmt_lit(FormatStr& target, ParseBuffer& input) noexcept;
Result<FormatStr> lit_str_to_fmt_lit(Arena& arena, const LitStr& literal) noexcept;

// `(condition) (format string), arguments`
struct FormatIfArgs {
    FormatArgs inner;

    static Result<FormatIfArgs> parse(ParseBuffer& input) noexcept;
};

// `(writer) (format string), arguments`
struct WriteArgs {
    FormatArgs format_args;
    tt::TokenStream writer_expr;
    tt::Span writer_span;

    static Result<WriteArgs> parse(ParseBuffer& input) noexcept;
};

}  // namespace quillet
