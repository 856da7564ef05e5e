// The formatting macros' arguments after binding: the local variables that
// hold argument values, and the expansion plan, one item per format-string
// component, in format-string order.
//
// Records are plain data in the call's arena: token streams are ranges of
// the input's tape, identifiers and texts lie in the input or the arena.
// An optional member is `has_x` and the value (meaningful only when set); a
// choice is a kind and one member per alternative (only the one of its kind
// meaningful).
#pragma once

#include "errors/errors.hpp"
#include "format_str/format_str.hpp"
#include "parse/parse.hpp"
#include "tt/tt.hpp"

namespace quillet {

// One argument as written: `name = value`, a formatter `|f| expr`, or a
// plain value.
struct UncheckedFormatArg {
    tt::TokenStream expr;
    tt::Ident ident;      // has_ident
    tt::Ident fmt_ident;  // has_fmt_ident
    tt::Spans spans;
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

// One item of the expansion plan: a tagged union, one per format-string
// component. An item with a user formatter (rare, and refused by the
// constant macros) is a record of its own in the arena, so the common two
// stay small.
class PlanItem {
public:
    // Literal text, in the form of the literal it came from.
    struct Text {
        Str text;  // in the input or the arena
        StrRawness rawness;
    };
    // An argument formatted through its local (or the caller's variable).
    struct Formatted {
        FormattingFlags format;
        tt::Ident local_variable;
    };
    // An argument the user formats: `|fmt_ident| expr`.
    struct WithFormatter {
        FormattingFlags format;
        tt::Ident fmt_ident;
        tt::TokenStream expr;
    };
    enum class Kind : uint8_t { Text, Formatted, WithFormatter };

    PlanItem() noexcept : text_() {}
    PlanItem(Text t) noexcept : text_(t) {}  // NOLINT(google-explicit-constructor)
    PlanItem(Formatted f) noexcept           // NOLINT(google-explicit-constructor)
        : formatted_(f), kind_(Kind::Formatted) {}
    // `w` must live as long as the plan (in the call's arena).
    explicit PlanItem(const WithFormatter* w) noexcept : with_formatter_(w), kind_(Kind::WithFormatter) {}

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] const Text* text() const noexcept { return kind_ == Kind::Text ? &text_ : nullptr; }
    [[nodiscard]] const Formatted* formatted() const noexcept {
        return kind_ == Kind::Formatted ? &formatted_ : nullptr;
    }
    [[nodiscard]] const WithFormatter* with_formatter() const noexcept {
        return kind_ == Kind::WithFormatter ? with_formatter_ : nullptr;
    }

private:
    union {
        Text text_;
        Formatted formatted_;
        const WithFormatter* with_formatter_;
    };
    Kind kind_ = Kind::Text;
};

struct FormatArgs {
    bool has_condition = false;  // set by FormatIfArgs only
    ExprArg condition;
    Vec<LocalVariable> local_variables;
    Vec<PlanItem> plan;  // one item per format-string component, in order

    // With the local prefix `__quillet_local_` at the call site.
    static Result<FormatArgs> parse(ParseBuffer& input) noexcept;
    static Result<FormatArgs> parse_with(ParseBuffer& input, const tt::Ident& prefix) noexcept;
};

// The identifier that stands in for a missing argument: `__dummy__` at the
// mixed-site span (static text: nothing to allocate).
[[nodiscard]] tt::Ident dummy_ident() noexcept;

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
