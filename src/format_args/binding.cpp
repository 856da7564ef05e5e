// Binding every placeholder of the format string to an argument: each
// argument gets its local (or keeps its formatter), each placeholder the
// argument it names or the caller's variable of that name, and every
// missing or unused argument becomes one message of one Error.
#include "format_args/format_args.hpp"

namespace quillet {

using tt::Ident;
using tt::Span;

namespace {

// The first named argument of each name, found in constant time: an
// open-addressing table (linear probing, at most half full) of positions in
// the list of names, in the arena.
class NameIndex {
public:
    NameIndex(Arena& arena, const Vec<Str>& names) noexcept : names_(names) {
        capacity_ = 8;
        while (capacity_ < 2 * names.size()) {
            capacity_ *= 2;
        }
        slots_ = arena.alloc_array<uint32_t>(capacity_);
        for (uint32_t i = 0; i < capacity_; ++i) {
            slots_[i] = kNone;
        }
        for (uint32_t k = 0; k < names.size(); ++k) {
            uint32_t& slot = slots_[slot_of(names[k])];
            if (slot == kNone) {  // a later argument of the same name stays unbound
                slot = k;
            }
        }
    }

    // The position of the first name equal to `name`, or kNone.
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
            if (slots_[i] == kNone) {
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

// The mistakes in binding, each written out of the way of the binding
// itself, which a correct call runs through without them.
[[gnu::cold]] Error positional_after_named(Arena& arena, const UncheckedFormatArg& arg) noexcept {
    return Error::spanned(arena, arg.spans,
                          "expected a named argument, named arguments cannot be followed by positional arguments.");
}

[[gnu::cold]] void no_such_positional(LinearResult& errors, Arena& arena, const FmtArg& placeholder,
                                      uint64_t n) noexcept {
    StrBuf msg(arena);
    msg << Str("attempting to use nonexistent  positional argument `") << n << '`';
    errors.push_err(Error(arena, placeholder.rawness.span(), msg.str()));
}

[[gnu::cold]] void unused_argument(LinearResult& errors, Arena& arena, const UncheckedFormatArg& arg,
                                   uint32_t i) noexcept {
    StrBuf msg(arena);
    if (arg.has_ident) {
        msg << Str("the '");
        write_ident(msg, arg.ident);
        msg << Str("' argument is unused");
    } else {
        msg << Str("argument number ") << i << Str(" is unused");
    }
    errors.push_err(Error::spanned(arena, arg.spans, msg.str()));
}

// Writes `n` in decimal at `out`, `digits` long.
void write_decimal(char* out, uint32_t n, uint32_t digits) noexcept {
    for (uint32_t k = digits; k > 0; --k, n /= 10) {
        out[k - 1] = static_cast<char>('0' + n % 10);
    }
}

// The arguments with their locals: each argument's local (its name the
// prefix and the argument's position or name) or its formatter, the names
// of the named arguments, and how many come before them.
struct BoundArgs {
    FormatArg* args = nullptr;  // one per argument, in order
    Vec<Str> named;             // names of the named arguments, in order
    uint32_t positional_count = 0;
};

// Names every argument's local and appends the locals to `locals`; an
// Error for a positional argument after a named one.
Result<BoundArgs> bind_locals(Arena& arena, const Vec<UncheckedFormatArg>& args, const Ident& prefix,
                              Vec<LocalVariable>& locals) noexcept {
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

    BoundArgs out;
    out.positional_count = args.size();
    out.named.reserve(arena, named_count);
    out.args = arena.alloc_array<FormatArg>(args.size());
    locals.reserve(arena, local_count);

    bool previous_named = false;
    for (uint32_t i = 0; i < args.size(); ++i) {
        const UncheckedFormatArg& arg = args[i];
        char* name = names;
        copy_bytes(names, prefix.name.ptr, prefix.name.len);
        names += prefix.name.len;
        if (!arg.has_ident) {
            if (previous_named) {
                return positional_after_named(arena, arg);
            }
            const uint32_t digits = decimal_digits(i);
            write_decimal(names, i, digits);
            names += digits;
        } else {
            if (!previous_named) {
                out.positional_count = i;
            }
            // A raw name (`r#type`) binds as the plain name: the local must be
            // a valid identifier, and `{type}` is how a placeholder names it.
            copy_bytes(names, arg.ident.name.ptr, arg.ident.name.len);
            names += arg.ident.name.len;
            out.named.push(arena, arg.ident.name);
            previous_named = true;
        }
        const Ident local(Str(name, static_cast<uint32_t>(names - name)), arg.spans.start);
        if (!arg.has_fmt_ident) {
            locals.push(arena, LocalVariable{local, arg.expr});
            out.args[i] = FormatArg::Local{local};
        } else {
            out.args[i] = FormatArg::WithFormatter{arg.expr, arg.fmt_ident};
        }
    }
    return out;
}

// One plan item per component, written in place: each placeholder bound to
// the argument it names (marked used in `unused`) or to the caller's
// variable of its name; a missing positional argument goes to `errors`.
void plan_components(Arena& arena, const Vec<FmtStrComponent>& components, const BoundArgs& bound, bool* unused,
                     Vec<PlanItem>& plan, LinearResult& errors) noexcept {
    const NameIndex first_named(arena, bound.named);
    uint64_t next_implicit = 0;
    PlanItem* items = plan.extend(arena, components.size());
    const auto take = [&arena](const FormatArg& arg, FormattingFlags flags) {
        if (arg.kind == FormatArg::Kind::Local) {
            return PlanItem(PlanItem::Formatted{flags, arg.local.ident});
        }
        return PlanItem(make<PlanItem::WithFormatter>(
            arena, PlanItem::WithFormatter{flags, arg.with_formatter.fmt_ident, arg.with_formatter.expr}));
    };

    for (uint32_t k = 0; k < components.size(); ++k) {
        const FmtStrComponent& component = components[k];
        if (const FmtStrComponent::Text* text = component.text()) {
            items[k] = PlanItem::Text{text->text, text->rawness};
            continue;
        }
        const FmtArg& placeholder = *component.arg();
        const FormattingFlags flags = placeholder.formatting;
        const WhichArg& which = placeholder.which_arg;
        if (which.kind == WhichArg::Kind::Positional) {
            const uint64_t n = which.has_index ? which.index : next_implicit++;
            if (n >= bound.positional_count) {
                no_such_positional(errors, arena, placeholder, n);
                items[k] = PlanItem::Formatted{flags, dummy_ident()};
            } else {
                unused[n] = false;
                items[k] = take(bound.args[static_cast<uint32_t>(n)], flags);
            }
            continue;
        }
        if (const uint32_t found = first_named.find(which.name); found != kNone) {
            unused[bound.positional_count + found] = false;
            items[k] = take(bound.args[bound.positional_count + found], flags);
        } else {
            // Not an argument: the placeholder names a variable of the caller.
            items[k] = PlanItem::Formatted{flags, captured(which.name, placeholder)};
        }
    }
}

}  // namespace

tt::Ident dummy_ident() noexcept {
    return tt::Ident(Str("__dummy__"), tt::Span::mixed_site());
}

Result<FormatArgs> FormatArgs::parse_with(ParseBuffer& input, const Ident& prefix) noexcept {
    Arena& arena = input.arena();
    QUILLET_TRY_ASSIGN(const UncheckedFormatArgs unchecked, UncheckedFormatArgs::parse(input));
    const Vec<UncheckedFormatArg>& args = unchecked.args;
    FormatArgs out;
    QUILLET_TRY_ASSIGN(const BoundArgs bound, bind_locals(arena, args, prefix, out.local_variables));

    bool* unused = arena.alloc_array<bool>(args.size());
    for (uint32_t i = 0; i < args.size(); ++i) {
        unused[i] = true;
    }
    LinearResult errors = LinearResult::ok(arena);
    plan_components(arena, unchecked.literal.list, bound, unused, out.plan, errors);
    for (uint32_t i = 0; i < args.size(); ++i) {
        if (unused[i]) {
            unused_argument(errors, arena, args[i], i);
        }
    }

    if (const Option<Error> error = errors.take()) {
        return *error;
    }
    return out;
}

}  // namespace quillet
