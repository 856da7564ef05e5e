// Reading the formatting macros' input, and binding every placeholder of the
// format string to an argument.
#include "format_args.hpp"
#include "utils.hpp"

namespace quillet {

using tt::Delimiter;
using tt::Ident;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

Result<FormatStr> lit_str_to_fmt_lit(Arena& arena, const LitStr& literal) noexcept {
    const ParseResult<FormatStr> parsed = FormatStr::parse(arena, literal.value(), literal.rawness());
    if (!parsed.ok()) {
        return parsed.error().into_crate_err(arena, literal.span(), literal.value());
    }
    return parsed.value();
}

namespace {

// item = invisible_group* (literal | `concat` _ `(` (item `,`?)* `)` | nothing)
//
// Reads the head of one item: a literal's components go to `target`; for a
// `concat!` the contents of its parentheses come back, to be read as items.
// Any other token (a constant's name, punctuation, a delimited group) is
// refused: it would otherwise format as an empty string without a word.
Result<Option<TokenStream>> fmt_lit_head(FormatStr& target, ParseBuffer& input) noexcept {
    return input.parse_unwrap_tt([&target](ParseBuffer& buf) -> Result<Option<TokenStream>> {
        Arena& arena = buf.arena();
        const Option<TokenTree> tree = buf.next();
        if (!tree) {
            return Option<TokenStream>();
        }
        if (tree->is_ident("concat")) {
            (void)buf.next();  // the `!`, not examined
            QUILLET_TRY_ASSIGN(const Parentheses paren, buf.parse_paren());
            return Option<TokenStream>(paren.contents);
        }
        if (!tree->is_literal()) {
            return Error::showing_token(arena, tree->span(), "Expected a string literal, found: ", *tree);
        }
        QUILLET_TRY_ASSIGN(const LitStr lit, LitStr::parse_from_literal(arena, *tree));
        // Appended where they go: the literals of a `concat!` share one list.
        ParseError error;
        if (!append_format_str(arena, lit.value(), lit.rawness(), target.list, error)) {
            return error.into_crate_err(arena, lit.span(), lit.value());
        }
        return Option<TokenStream>();
    });
}

}  // namespace

// Nested `concat!` groups are walked with a stack of buffers, one per open
// group, so the nesting depth costs no call stack.
Result<Unit> parse_fmt_lit(FormatStr& target, ParseBuffer& input) noexcept {
    QUILLET_TRY_ASSIGN(const Option<TokenStream> first, fmt_lit_head(target, input));
    if (!first) {
        return Unit{};
    }
    Arena& arena = input.arena();
    Vec<ParseBuffer> open;
    open.push(arena, ParseBuffer(arena, *first));
    while (!open.empty()) {
        if (open.back().is_empty()) {
            open.pop();
            if (!open.empty()) {
                QUILLET_TRY(open.back().parse_opt_punct(','));
            }
            continue;
        }
        QUILLET_TRY_ASSIGN(const Option<TokenStream> nested, fmt_lit_head(target, open.back()));
        if (nested) {
            open.push(arena, ParseBuffer(arena, *nested));
            continue;
        }
        QUILLET_TRY(open.back().parse_opt_punct(','));
    }
    return Unit{};
}

namespace {

// value = (`|` ident `|`)? tree*
Result<Unit> parse_value(ParseBuffer& input, UncheckedFormatArg& out) noexcept {
    const TokenTree* first = input.peek();
    const TokenTree* second = input.peek2();
    if (first != nullptr && first->is_punct('|') && second != nullptr && second->is_ident()) {
        (void)input.next();
        out.has_fmt_ident = true;
        out.fmt_ident = Ident::of(*input.next());
        QUILLET_TRY(input.parse_punct('|'));
    }
    const auto take_all = [](ParseBuffer& rest) { return rest.parse_token_stream_and_span(); };
    const StreamAndSpans all = input.peek2() != nullptr ? take_all(input) : input.parse_unwrap_tt(take_all);
    out.expr = all.stream;
    out.spans = all.spans;
    return Unit{};
}

// format_arg = group( invisible_group* (ident `=`)? value_or_paren )
//
// Read into `out` (in place in the argument list), so the record is not
// copied out of every step.
Result<Unit> parse_format_arg(ParseBuffer& input, UncheckedFormatArg& out) noexcept {
    return input.parse_unwrap_group([&out](ParseBuffer& arg) -> Result<Unit> {
        if (const TokenTree* second = arg.peek2(); second != nullptr && second->is_punct('=')) {
            QUILLET_TRY_ASSIGN(out.ident, arg.parse_ident());
            out.has_ident = true;
            (void)arg.next();  // the `=`
        }
        // A parenthesised group is the value only when nothing follows it in
        // the argument: `(2u8) + 1` is one expression, not `2u8`.
        const TokenTree* first = arg.peek();
        const bool paren_alone = first != nullptr && first->is_group(Delimiter::Parenthesis) && arg.peek2() == nullptr;
        if (paren_alone) {
            return arg.parse_unwrap_paren([&out](ParseBuffer& value) { return parse_value(value, out); });
        }
        return parse_value(arg, out);
    });
}

}  // namespace

Result<UncheckedFormatArg> UncheckedFormatArg::parse(ParseBuffer& input) noexcept {
    UncheckedFormatArg out;
    QUILLET_TRY(parse_format_arg(input, out));
    return out;
}

namespace {

// The first named argument of each name, found in constant time: an
// open-addressing table (linear probing, at most half full) of positions in
// the list of names, in the arena.
class NameIndex {
public:
    static constexpr uint32_t kMissing = UINT32_MAX;

    NameIndex(Arena& arena, const Vec<Str>& names) noexcept : names_(names) {
        capacity_ = 8;
        while (capacity_ < 2 * names.size()) {
            capacity_ *= 2;
        }
        slots_ = arena.alloc_array<uint32_t>(capacity_);
        for (uint32_t i = 0; i < capacity_; ++i) {
            slots_[i] = kMissing;
        }
        for (uint32_t k = 0; k < names.size(); ++k) {
            uint32_t& slot = slots_[slot_of(names[k])];
            if (slot == kMissing) {  // a later argument of the same name stays unbound
                slot = k;
            }
        }
    }

    // The position of the first name equal to `name`, or kMissing.
    [[nodiscard]] uint32_t find(Str name) const noexcept { return slots_[slot_of(name)]; }

private:
    // FNV-1a over the name's bytes.
    static uint32_t hash(Str name) noexcept {
        uint32_t h = 2166136261U;
        for (uint32_t i = 0; i < name.len; ++i) {
            h = (h ^ static_cast<unsigned char>(name.ptr[i])) * 16777619U;
        }
        return h;
    }
    // The slot holding `name`, or the empty slot where it would go.
    [[nodiscard]] uint32_t slot_of(Str name) const noexcept {
        const uint32_t mask = capacity_ - 1;
        for (uint32_t i = hash(name) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == kMissing) {
                return i;
            }
            const Str held = names_[slots_[i]];
            uint32_t same = 0;
            if (held.len == name.len) {
                while (same < name.len && held.ptr[same] == name.ptr[same]) {
                    ++same;
                }
            }
            if (same == name.len && held.len == name.len) {
                return i;
            }
        }
    }

    const Vec<Str>& names_;
    uint32_t* slots_ = nullptr;
    uint32_t capacity_ = 0;
};

// Rust's keywords and reserved words that may be written as raw
// identifiers, in every edition: `r#` before a word that is no keyword in
// the caller's edition names the same identifier, so one list serves all.
// `self`, `Self`, `super` and `crate` cannot be raw and are not here.
constexpr Str kRawWords[] = {"abstract", "as",     "async",   "await",  "become",  "box",      "break", "const",
                             "continue", "do",     "dyn",     "else",   "enum",    "extern",   "false", "final",
                             "fn",       "for",    "gen",     "if",     "impl",    "in",       "let",   "loop",
                             "macro",    "match",  "mod",     "move",   "mut",     "override", "priv",  "pub",
                             "ref",      "return", "static",  "struct", "trait",   "true",     "try",   "type",
                             "typeof",   "unsafe", "unsized", "use",    "virtual", "where",    "while", "yield"};

bool needs_raw(Str name) noexcept {
    for (const Str word : kRawWords) {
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
Ident captured(Str name, const FmtArg& placeholder) noexcept {
    return Ident(name, placeholder.rawness.span(), needs_raw(name));
}

// The identifier as written: `r#type` for a raw one.
void write_ident(StrBuf& out, const Ident& ident) noexcept {
    if (ident.raw) {
        out << Str("r#");
    }
    out << ident.name;
}

}  // namespace

// format_args = `(` item `)` (`,` format_arg)* `,`?
Result<UncheckedFormatArgs> UncheckedFormatArgs::parse(ParseBuffer& input) noexcept {
    Arena& arena = input.arena();
    QUILLET_TRY_ASSIGN(const Parentheses paren, input.parse_paren());
    UncheckedFormatArgs out;
    {
        ParseBuffer inside(arena, paren.contents);
        QUILLET_TRY(parse_fmt_lit(out.literal, inside));
    }
    QUILLET_TRY(input.parse_opt_punct(','));
    // Room for one argument per tree that is no comma: exact for the usual
    // `(arg), (arg)`, and only a first guess otherwise.
    uint32_t trees = 0;
    for (const TokenTree tree : input.rest()) {
        trees += tree.is_punct(',') ? 0 : 1;
    }
    out.args.reserve(arena, trees);
    while (!input.is_empty()) {
        UncheckedFormatArg& arg = *out.args.extend(arena, 1);
        arg = UncheckedFormatArg();
        QUILLET_TRY(parse_format_arg(input, arg));
        QUILLET_TRY(input.parse_opt_punct(','));
    }
    return out;
}

Result<FormatArgs> FormatArgs::parse(ParseBuffer& input) noexcept {
    return parse_with(input, Ident("__quillet_local_", Span::call_site()));
}

namespace {

uint32_t decimal_digits(uint32_t n) noexcept {
    uint32_t digits = 1;
    for (; n >= 10; n /= 10) {
        ++digits;
    }
    return digits;
}

// Writes `n` in decimal at `out`, `digits` long.
void write_decimal(char* out, uint32_t n, uint32_t digits) noexcept {
    for (uint32_t k = digits; k > 0; --k, n /= 10) {
        out[k - 1] = static_cast<char>('0' + n % 10);
    }
}

}  // namespace

Result<FormatArgs> FormatArgs::parse_with(ParseBuffer& input, const Ident& prefix) noexcept {
    Arena& arena = input.arena();
    QUILLET_TRY_ASSIGN(const UncheckedFormatArgs unchecked, UncheckedFormatArgs::parse(input));
    const Vec<UncheckedFormatArg>& args = unchecked.args;

    // Everything below is sized before it is filled: the locals' names lie
    // side by side in one buffer, each `prefix` and the argument's position
    // or name.
    size_t names_len = 0;
    uint32_t named_count = 0;
    uint32_t local_count = 0;
    for (uint32_t i = 0; i < args.size(); ++i) {
        names_len += prefix.name.len + (args[i].has_ident ? args[i].ident.name.len : decimal_digits(i));
        named_count += args[i].has_ident ? 1 : 0;
        local_count += args[i].has_fmt_ident ? 0 : 1;
    }
    char* names = static_cast<char*>(arena.alloc(names_len == 0 ? 1 : names_len, 1));

    LinearResult errors = LinearResult::ok(arena);
    uint32_t positional_count = args.size();
    Vec<Str> named;  // names of the named arguments, in order
    named.reserve(arena, named_count);
    FormatArg* bound = arena.alloc_array<FormatArg>(args.size());
    FormatArgs out;
    out.local_variables.reserve(arena, local_count);

    bool previous_named = false;
    for (uint32_t i = 0; i < args.size(); ++i) {
        const UncheckedFormatArg& arg = args[i];
        char* name = names;
        copy_bytes(names, prefix.name.ptr, prefix.name.len);
        names += prefix.name.len;
        if (!arg.has_ident) {
            if (previous_named) {
                return Error::spanned(arena, arg.spans,
                                      "expected a named argument, named arguments cannot be followed by "
                                      "positional arguments.");
            }
            const uint32_t digits = decimal_digits(i);
            write_decimal(names, i, digits);
            names += digits;
        } else {
            if (!previous_named) {
                positional_count = i;
            }
            // A raw name (`r#type`) binds as the plain name: the local must be
            // a valid identifier, and `{type}` is how a placeholder names it.
            copy_bytes(names, arg.ident.name.ptr, arg.ident.name.len);
            names += arg.ident.name.len;
            named.push(arena, arg.ident.name);
            previous_named = true;
        }
        const Ident local(Str(name, static_cast<uint32_t>(names - name)), arg.spans.start);
        if (!arg.has_fmt_ident) {
            out.local_variables.push(arena, LocalVariable{local, arg.expr});
            bound[i] = FormatArg::Local{local};
        } else {
            bound[i] = FormatArg::WithFormatter{arg.expr, arg.fmt_ident};
        }
    }

    const NameIndex first_named(arena, named);

    bool* unused = arena.alloc_array<bool>(args.size());
    for (uint32_t i = 0; i < args.size(); ++i) {
        unused[i] = true;
    }
    uint64_t next_implicit = 0;
    // One item per component, written in place.
    const Vec<FmtStrComponent>& components = unchecked.literal.list;
    ExpandInto* plan = out.expanded_into.extend(arena, components.size());
    const auto take = [&arena](const FormatArg& arg, FormattingFlags flags) {
        if (arg.kind == FormatArg::Kind::Local) {
            return ExpandInto(ExpandFormatted{flags, arg.local.ident});
        }
        return ExpandInto(make<ExpandWithFormatter>(
            arena, ExpandWithFormatter{flags, arg.with_formatter.fmt_ident, arg.with_formatter.expr}));
    };

    for (uint32_t k = 0; k < components.size(); ++k) {
        const FmtStrComponent& component = components[k];
        if (const FmtStrComponent::Str* str = component.str()) {
            plan[k] = ExpandInto::Str{str->text, str->rawness};
            continue;
        }
        const FmtArg& placeholder = *component.arg();
        const FormattingFlags flags = placeholder.formatting;
        const WhichArg& which = placeholder.which_arg;
        if (which.kind == WhichArg::Kind::Positional) {
            const uint64_t n = which.has_index ? which.index : next_implicit++;
            if (n >= positional_count) {
                StrBuf msg(arena);
                msg << Str("attempting to use nonexistent  positional argument `") << n << '`';
                errors.push_err(Error(arena, placeholder.rawness.span(), msg.str()));
                plan[k] = ExpandFormatted{flags, dummy_ident()};
            } else {
                unused[n] = false;
                plan[k] = take(bound[static_cast<uint32_t>(n)], flags);
            }
            continue;
        }
        if (const uint32_t found = first_named.find(which.name); found != NameIndex::kMissing) {
            unused[positional_count + found] = false;
            plan[k] = take(bound[positional_count + found], flags);
        } else {
            // Not an argument: the placeholder names a variable of the caller.
            plan[k] = ExpandFormatted{flags, captured(which.name, placeholder)};
        }
    }

    for (uint32_t i = 0; i < args.size(); ++i) {
        if (!unused[i]) {
            continue;
        }
        StrBuf msg(arena);
        if (args[i].has_ident) {
            msg << Str("the '");
            write_ident(msg, args[i].ident);
            msg << Str("' argument is unused");
        } else {
            msg << Str("argument number ") << i << Str(" is unused");
        }
        errors.push_err(Error::spanned(arena, args[i].spans, msg.str()));
    }

    if (const Option<Error> error = errors.take()) {
        return *error;
    }
    return out;
}

// format_if_args = expr_arg format_args
Result<FormatIfArgs> FormatIfArgs::parse(ParseBuffer& input) noexcept {
    QUILLET_TRY_ASSIGN(const ExprArg condition, ExprArg::parse(input));
    QUILLET_TRY_ASSIGN(FormatArgs inner, FormatArgs::parse(input));
    inner.has_condition = true;
    inner.condition = condition;
    return FormatIfArgs{inner};
}

// write_args = `(` invisible_group* tree* `)` format_args
Result<WriteArgs> WriteArgs::parse(ParseBuffer& input) noexcept {
    Arena& arena = input.arena();
    const Ident prefix("__quillet_local_", Span::call_site());
    QUILLET_TRY_ASSIGN(const Parentheses paren, input.parse_paren());
    ParseBuffer writer(arena, paren.contents);
    const StreamAndSpans written =
        writer.parse_unwrap_tt([](ParseBuffer& inside) { return inside.parse_token_stream_and_span(); });
    QUILLET_TRY_ASSIGN(const FormatArgs format_args, FormatArgs::parse_with(input, prefix));
    return WriteArgs{format_args, written.stream, written.spans.joined(arena)};
}

}  // namespace quillet
