// Reading the formatting macros' input, and binding every placeholder of the
// format string to an argument.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format_args.hpp"
#include "utils.hpp"

namespace quillet {

using tt::Delimiter;
using tt::Ident;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

Result<FormatStr> lit_str_to_fmt_lit(const LitStr& literal) {
    auto parsed = FormatStr::parse(literal.value(), literal.rawness());
    if (auto* error = std::get_if<ParseError>(&parsed)) {
        return std::move(*error).into_crate_err(literal.span(), literal.value());
    }
    return std::get<FormatStr>(std::move(parsed));
}

namespace {

// item = invisible_group* (literal | `concat` _ `(` (item `,`?)* `)` | nothing)
//
// Reads the head of one item: a literal's components go to `target`; for a
// `concat!` the contents of its parentheses come back, to be read as items.
// Any other token (a constant's name, punctuation, a delimited group) is
// refused: it would otherwise format as an empty string without a word.
Result<std::optional<TokenStream>> fmt_lit_head(FormatStr& target, ParseBuffer& input) {
    return input.parse_unwrap_tt([&target](ParseBuffer& buf) -> Result<std::optional<TokenStream>> {
        std::optional<TokenTree> tree = buf.next();
        if (!tree) {
            return std::optional<TokenStream>();
        }
        if (const Ident* ident = tree->ident(); ident != nullptr && *ident == "concat") {
            (void)buf.next();  // the `!`, not examined
            QUILLET_TRY_ASSIGN(Parentheses paren, buf.parse_paren());
            return std::optional<TokenStream>(std::move(paren.contents));
        }
        const tt::Literal* literal = tree->literal();
        if (literal == nullptr) {
            return Error::showing_token(tree->span(), "Expected a string literal, found: ", *tree);
        }
        QUILLET_TRY_ASSIGN(LitStr lit, LitStr::parse_from_literal(*literal));
        QUILLET_TRY_ASSIGN(FormatStr parsed, lit_str_to_fmt_lit(lit));
        for (FmtStrComponent& c : parsed.list) {
            target.list.push_back(std::move(c));
        }
        return std::optional<TokenStream>();
    });
}

}  // namespace

// Nested `concat!` groups are walked with a stack of buffers, one per open
// group, so the nesting depth costs no call stack.
Result<Unit> parse_fmt_lit(FormatStr& target, ParseBuffer& input) {
    QUILLET_TRY_ASSIGN(std::optional<TokenStream> first, fmt_lit_head(target, input));
    if (!first) {
        return Unit{};
    }
    std::vector<ParseBuffer> open;
    open.emplace_back(std::move(*first));
    while (!open.empty()) {
        if (open.back().is_empty()) {
            open.pop_back();
            if (!open.empty()) {
                QUILLET_TRY(open.back().parse_opt_punct(','));
            }
            continue;
        }
        QUILLET_TRY_ASSIGN(std::optional<TokenStream> nested, fmt_lit_head(target, open.back()));
        if (nested) {
            open.emplace_back(std::move(*nested));
            continue;
        }
        QUILLET_TRY(open.back().parse_opt_punct(','));
    }
    return Unit{};
}

namespace {

// value = (`|` ident `|`)? tree*
Result<UncheckedFormatArg> parse_value(ParseBuffer& input, std::optional<Ident> ident) {
    std::optional<Ident> fmt_ident;
    const TokenTree* first = input.peek();
    const TokenTree* second = input.peek2();
    if (first != nullptr && first->is_punct('|') && second != nullptr && second->ident() != nullptr) {
        (void)input.next();
        fmt_ident = *input.next()->ident();
        QUILLET_TRY(input.parse_punct('|'));
    }
    auto take_all = [](ParseBuffer& rest) { return rest.parse_token_stream_and_span(); };
    auto [expr, spans] = input.peek2() != nullptr ? take_all(input) : input.parse_unwrap_tt(take_all);
    return UncheckedFormatArg{std::move(expr), std::move(ident), std::move(fmt_ident), spans};
}

}  // namespace

// format_arg = group( invisible_group* (ident `=`)? value_or_paren )
Result<UncheckedFormatArg> UncheckedFormatArg::parse(ParseBuffer& input) {
    return input.parse_unwrap_group([](ParseBuffer& arg) -> Result<UncheckedFormatArg> {
        std::optional<Ident> ident;
        if (const TokenTree* second = arg.peek2(); second != nullptr && second->is_punct('=')) {
            QUILLET_TRY_ASSIGN(Ident name, arg.parse_ident());
            ident = std::move(name);
            (void)arg.next();  // the `=`
        }
        // A parenthesised group is the value only when nothing follows it in
        // the argument: `(2u8) + 1` is one expression, not `2u8`.
        const TokenTree* first = arg.peek();
        const bool paren_alone = first != nullptr && first->is_group(Delimiter::Parenthesis) && arg.peek2() == nullptr;
        if (paren_alone) {
            return arg.parse_unwrap_paren(
                [&ident](ParseBuffer& value) { return parse_value(value, std::move(ident)); });
        }
        return parse_value(arg, std::move(ident));
    });
}

namespace {

// The first named argument of each name, found in constant time: an
// open-addressing table (linear probing, at most half full) of positions in
// the list of names. Kept this small instead of a std::unordered_map, whose
// header every build of the core would pay for.
class NameIndex {
public:
    static constexpr std::size_t kMissing = SIZE_MAX;

    explicit NameIndex(const std::vector<std::string>& names) : names_(names) {
        std::size_t capacity = 8;
        while (capacity < 2 * names.size()) {
            capacity *= 2;
        }
        slots_.assign(capacity, kMissing);
        for (std::size_t k = 0; k < names.size(); ++k) {
            std::size_t& slot = slots_[slot_of(names[k])];
            if (slot == kMissing) {  // a later argument of the same name stays unbound
                slot = k;
            }
        }
    }

    // The position of the first name equal to `name`, or kMissing.
    [[nodiscard]] std::size_t find(std::string_view name) const noexcept { return slots_[slot_of(name)]; }

private:
    // The slot holding `name`, or the empty slot where it would go.
    [[nodiscard]] std::size_t slot_of(std::string_view name) const noexcept {
        const std::size_t mask = slots_.size() - 1;
        const std::size_t hash = std::hash<std::string_view>{}(name);
        std::size_t i = hash & mask;
        while (slots_[i] != kMissing && names_[slots_[i]] != name) {
            i = (i + 1) & mask;
        }
        return i;
    }

    const std::vector<std::string>& names_;
    std::vector<std::size_t> slots_;
};

// Rust's keywords and reserved words that may be written as raw
// identifiers, in every edition: `r#` before a word that is no keyword in
// the caller's edition names the same identifier, so one list serves all.
// `self`, `Self`, `super` and `crate` cannot be raw and are not here.
bool needs_raw(std::string_view name) {
    static constexpr std::string_view kWords[] = {
        "abstract", "as",     "async",   "await",  "become",  "box",    "break", "const", "continue", "do",
        "dyn",      "else",   "enum",    "extern", "false",   "final",  "fn",    "for",   "gen",      "if",
        "impl",     "in",     "let",     "loop",   "macro",   "match",  "mod",   "move",  "mut",      "override",
        "priv",     "pub",    "ref",     "return", "static",  "struct", "trait", "true",  "try",      "type",
        "typeof",   "unsafe", "unsized", "use",    "virtual", "where",  "while", "yield"};
    for (std::string_view word : kWords) {
        if (word == name) {
            return true;
        }
    }
    return false;
}

// The identifier by which a placeholder `{name}` that is no argument names
// the caller's variable, at the format string literal's span. A keyword is
// made raw: `{type}` names the caller's `r#type`, where a bare `type` would
// not even parse as an expression.
Ident captured(const std::string& name, const FmtArg& placeholder) {
    const Span span = placeholder.rawness.span();
    return needs_raw(name) ? Ident::new_raw(name, span) : Ident(name, span);
}

}  // namespace

// format_args = `(` item `)` (`,` format_arg)* `,`?
Result<UncheckedFormatArgs> UncheckedFormatArgs::parse(ParseBuffer& input) {
    QUILLET_TRY_ASSIGN(Parentheses paren, input.parse_paren());
    UncheckedFormatArgs out;
    {
        ParseBuffer inside(std::move(paren.contents));
        QUILLET_TRY(parse_fmt_lit(out.literal, inside));
    }
    QUILLET_TRY(input.parse_opt_punct(','));
    while (!input.is_empty()) {
        QUILLET_TRY_ASSIGN(UncheckedFormatArg arg, UncheckedFormatArg::parse(input));
        out.args.push_back(std::move(arg));
        QUILLET_TRY(input.parse_opt_punct(','));
    }
    return out;
}

Result<FormatArgs> FormatArgs::parse(ParseBuffer& input) {
    return parse_with(input, Ident("__quillet_local_", Span::call_site()));
}

Result<FormatArgs> FormatArgs::parse_with(ParseBuffer& input, const Ident& prefix) {
    QUILLET_TRY_ASSIGN(UncheckedFormatArgs unchecked, UncheckedFormatArgs::parse(input));
    std::vector<UncheckedFormatArg>& args = unchecked.args;

    LinearResult errors = LinearResult::ok();
    std::size_t positional_count = args.size();
    std::vector<std::string> named;  // names of the named arguments, in order
    std::vector<FormatArg> bound;
    bound.reserve(args.size());
    FormatArgs out;
    out.local_variables.reserve(args.size());

    bool previous_named = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        UncheckedFormatArg& arg = args[i];
        std::string local_name = prefix.name();
        if (!arg.ident) {
            if (previous_named) {
                return Error::spanned(arg.spans,
                                      "expected a named argument, named arguments cannot be followed by "
                                      "positional arguments.");
            }
            local_name += std::to_string(i);
        } else {
            if (!previous_named) {
                positional_count = i;
            }
            // A raw name (`r#type`) binds as the plain name: the local must be
            // a valid identifier, and `{type}` is how a placeholder names it.
            local_name += arg.ident->name();
            named.push_back(arg.ident->name());
            previous_named = true;
        }
        Ident local(std::move(local_name), arg.spans.start);
        if (!arg.fmt_ident) {
            out.local_variables.push_back(LocalVariable{local, arg.expr});
            bound.push_back(FormatArg{FormatArg::Local{std::move(local)}});
        } else {
            bound.push_back(FormatArg{FormatArg::WithFormatter{arg.expr, *arg.fmt_ident}});
        }
    }

    const NameIndex first_named(named);

    std::vector<bool> unused(args.size(), true);
    std::uint64_t next_implicit = 0;
    auto take = [&out](const FormatArg& arg, FormattingFlags flags) {
        if (const auto* local = std::get_if<FormatArg::Local>(&arg.v)) {
            out.expanded_into.push_back(ExpandInto{ExpandFormatted{flags, local->ident}});
        } else {
            const auto& with = std::get<FormatArg::WithFormatter>(arg.v);
            out.expanded_into.push_back(ExpandInto{ExpandWithFormatter{flags, with.fmt_ident, with.expr}});
        }
    };

    out.expanded_into.reserve(unchecked.literal.list.size());
    for (FmtStrComponent& component : unchecked.literal.list) {
        if (const FmtStrComponent::Str* str = component.str()) {
            out.expanded_into.push_back(ExpandInto{ExpandInto::Str{str->text, str->rawness}});
            continue;
        }
        const FmtArg& placeholder = *component.arg();
        const FormattingFlags flags = placeholder.formatting;
        const WhichArg& which = placeholder.which_arg;
        if (which.kind == WhichArg::Kind::Positional) {
            const std::uint64_t n = which.index ? *which.index : next_implicit++;
            if (n >= positional_count) {
                errors.push_err(
                    Error(placeholder.rawness.span(),
                          "attempting to use nonexistent  positional argument `" + std::to_string(n) + "`"));
                out.expanded_into.push_back(ExpandInto{ExpandFormatted{flags, dummy_ident()}});
            } else {
                unused[n] = false;
                take(bound[n], flags);
            }
            continue;
        }
        if (const std::size_t k = first_named.find(which.name); k != NameIndex::kMissing) {
            unused[positional_count + k] = false;
            take(bound[positional_count + k], flags);
        } else {
            // Not an argument: the placeholder names a variable of the caller.
            out.expanded_into.push_back(ExpandInto{ExpandFormatted{flags, captured(which.name, placeholder)}});
        }
    }

    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!unused[i]) {
            continue;
        }
        if (args[i].ident) {
            errors.push_err(
                Error::spanned(args[i].spans, "the '" + args[i].ident->to_string() + "' argument is unused"));
        } else {
            errors.push_err(Error::spanned(args[i].spans, "argument number " + std::to_string(i) + " is unused"));
        }
    }

    if (std::optional<Error> error = errors.take()) {
        return std::move(*error);
    }
    return out;
}

// format_if_args = expr_arg format_args
Result<FormatIfArgs> FormatIfArgs::parse(ParseBuffer& input) {
    QUILLET_TRY_ASSIGN(ExprArg condition, ExprArg::parse(input));
    QUILLET_TRY_ASSIGN(FormatArgs inner, FormatArgs::parse(input));
    inner.condition = std::move(condition);
    return FormatIfArgs{std::move(inner)};
}

// write_args = `(` invisible_group* tree* `)` format_args
Result<WriteArgs> WriteArgs::parse(ParseBuffer& input) {
    const Ident prefix("__quillet_local_", Span::call_site());
    QUILLET_TRY_ASSIGN(Parentheses paren, input.parse_paren());
    ParseBuffer writer(std::move(paren.contents));
    auto [writer_expr, spans] =
        writer.parse_unwrap_tt([](ParseBuffer& inside) { return inside.parse_token_stream_and_span(); });
    QUILLET_TRY_ASSIGN(FormatArgs format_args, FormatArgs::parse_with(input, prefix));
    return WriteArgs{std::move(format_args), std::move(writer_expr), spans.joined()};
}

}  // namespace quillet
