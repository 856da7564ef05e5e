// The formatting macros' arguments after binding: the local variables that
// hold argument values, and the expansion plan, one item per format-string
// component, in format-string order.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "error.hpp"
#include "format_str.hpp"
#include "formatting.hpp"
#include "parse_utils.hpp"
#include "shared_arg_parsing.hpp"
#include "spanned.hpp"
#include "tt/token.hpp"

namespace quillet {

// One argument as written: `name = value`, a formatter `|f| expr`, or a
// plain value.
struct UncheckedFormatArg {
    tt::TokenStream expr;
    std::optional<tt::Ident> ident;
    std::optional<tt::Ident> fmt_ident;
    Spans spans;

    static Result<UncheckedFormatArg> parse(ParseBuffer& input);
};

struct UncheckedFormatArgs {
    FormatStr literal;
    std::vector<UncheckedFormatArg> args;

    static Result<UncheckedFormatArgs> parse(ParseBuffer& input);
};

// An argument after binding.
struct FormatArg {
    struct Local {
        tt::Ident ident;
    };
    struct WithFormatter {
        tt::TokenStream expr;
        tt::Ident fmt_ident;
    };
    std::variant<Local, WithFormatter> v;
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

// One item of the expansion plan.
struct ExpandInto {
    struct Str {
        std::string text;
        StrRawness rawness;
    };
    std::variant<Str, ExpandFormatted, ExpandWithFormatter> v;

    [[nodiscard]] const Str* str() const noexcept { return std::get_if<Str>(&v); }
    [[nodiscard]] const ExpandFormatted* formatted() const noexcept { return std::get_if<ExpandFormatted>(&v); }
    [[nodiscard]] const ExpandWithFormatter* with_formatter() const noexcept {
        return std::get_if<ExpandWithFormatter>(&v);
    }

    // One expression that writes this item through the formatter named
    // `formatter` and evaluates to the runtime's result value.
    [[nodiscard]] tt::TokenStream fmt_call(const tt::Ident& formatter) const;
};

struct FormatArgs {
    std::optional<ExprArg> condition;
    std::vector<LocalVariable> local_variables;
    std::vector<ExpandInto> expanded_into;

    // With the local prefix `__quillet_local_` at the call site.
    static Result<FormatArgs> parse(ParseBuffer& input);
    static Result<FormatArgs> parse_with(ParseBuffer& input, const tt::Ident& prefix);
};

// Reads one format-string item (a literal, or `concat!` of items, inside
// any invisible groups) and appends its components to `target`.
Result<Unit> parse_fmt_lit(FormatStr& target, ParseBuffer& input);
Result<FormatStr> lit_str_to_fmt_lit(const LitStr& literal);

// `(condition) (format string), arguments`
struct FormatIfArgs {
    FormatArgs inner;

    static Result<FormatIfArgs> parse(ParseBuffer& input);
};

// `(writer) (format string), arguments`
struct WriteArgs {
    FormatArgs format_args;
    tt::TokenStream writer_expr;
    tt::Span writer_span;

    static Result<WriteArgs> parse(ParseBuffer& input);
};

}  // namespace quillet
