/*
 * Turns a token stream into indented Rust text, one nesting level at a time. atomize makes a flat
 * list of atoms from a level, giving each a role and a flag for the blank before it. Printer then
 * walks that list, measures runs and groups against the line limit, and calls atomize again for
 * the groups it enters. Output, indent, current column and a postponed line break are shared by
 * all printing steps, so indent changes must happen before the next write. pretty_print runs a
 * fresh Printer per call and takes its text after print_stream.
 */
#include "pretty.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillet::expand {

namespace {

using tt::Delimiter;
using tt::TokenStream;
using tt::TokenTree;

// Inclusive limit: a group stays flat when its column, width and tail add up to exactly this, and
// a chain breaks only above it.
constexpr std::size_t kMaxWidth = 100;
// Added to indent_ and later subtracted around a broken group or chain. The two must stay paired,
// or the unsigned indent_ drifts or wraps.
constexpr std::size_t kIndentStep = 4;
// Groups nested deeper than this are printed by the token model's printer.
constexpr int kMaxDepth = 48;

// What a token does for the layout; decides the blanks around it.
enum class Role : std::uint8_t {
    Word,          // identifier that is not a keyword
    Lifetime,      // `'a`, `'_`
    Keyword,       // a keyword that introduces what follows (`match`, `let`, `mut`, ...)
    ValueKeyword,  // a keyword that stands for a value or a path root (`self`, `true`, ...)
    Literal,
    Group,
    Binary,        // `=`, `->`, `=>`, `+`, binary `&`, ...
    Prefix,        // unary `&`, `*`, `-`, `!`
    GenericOpen,   // `<` of generic arguments
    GenericClose,  // `>` of generic arguments
    ClosureOpen,   // first `|` of a closure's parameters
    ClosureClose,  // second `|`
    EmptyClosure,  // `||` opening a closure without parameters
    Comma,
    Semi,
    Colon,
    PathSep,  // `::`
    Dot,
    Range,  // `..`, `..=`
    Question,
    Bang,  // `!` of a macro call
    Hash,  // `#` of an attribute
    Dollar,
};

// Holds either text or a group. The code tells the two apart by group.has_value(), so a group atom
// keeps its text empty.
struct Atom {
    Role role = Role::Word;
    std::string text;                // everything but groups
    std::optional<TokenTree> group;  // groups
    bool space_before = false;
    bool attribute_end = false;  // the `[...]` of `#[...]` or `#![...]`
    bool in_generics = false;    // between the `<` and `>` of generic arguments
};

// Empty braces are excluded: `{}` stays on its line with a fixed width of 2, while a filled block
// always opens lines of its own.
bool is_brace_block(const Atom& a) {
    return a.group.has_value() && a.group->delimiter() == Delimiter::Brace && !a.group->stream().empty();
}

constexpr std::array<std::string_view, 21> kIntroKeywords = {
    "as", "break", "const", "continue", "dyn", "else", "enum", "fn",  "for", "if",    "impl",
    "in", "let",   "loop",  "match",    "mod", "move", "mut",  "pub", "ref", "return"};
// Checked together with kIntroKeywords and leads to the same role, so it makes no difference which
// of the two lists holds a word.
constexpr std::array<std::string_view, 12> kMoreKeywords = {"static", "struct", "trait", "type",  "unsafe", "use",
                                                            "where",  "while",  "yield", "async", "extern", "await"};
constexpr std::array<std::string_view, 6> kValueKeywords = {"self", "Self", "super", "crate", "true", "false"};

// Compares whole words and respects case, which is why `self` and `Self` are separate entries.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Keywords after which an operand starts: an `&` there is a borrow, a `|` opens a closure.
bool introduces_operand(std::string_view word) {
    // With `return` listed, the `-` in `return -1` becomes a prefix and gets no blank after it.
    static constexpr std::array<std::string_view, 11> words = {"return", "break", "in",   "match", "if",      "while",
                                                               "let",    "else",  "move", "yield", "continue"};
    return contains(words, word);
}

// Operators the compiler writes as one token run; longest first.
constexpr std::array<std::string_view, 24> kOperators = {
    "<<=", ">>=", "...", "..=", "::", "->", "=>", "==", "!=", "<=", ">=", "&&",
    "||",  "+=",  "-=",  "*=",  "/=", "%=", "^=", "&=", "|=", "<<", ">>", ".."};

// Splits one run of joint punctuation into operators.
void split_operators(std::string_view run, std::vector<std::string>& out) {
    while (!run.empty()) {
        // A character that starts none of the listed operators is taken alone, so each round
        // shortens the run and the loop ends. `::<` gives `::`, then `<`.
        std::size_t take = 1;
        for (std::string_view op : kOperators) {
            // substr clips at the end of the run, so an operator longer than what is left just
            // compares unequal.
            if (run.substr(0, op.size()) == op) {
                take = op.size();
                break;
            }
        }
        out.emplace_back(run.substr(0, take));
        run.remove_prefix(take);
    }
}

// Columns a text takes: one per code point.
std::size_t text_width(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. `é` is the two bytes C3
        // A9 and counts as one column.
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
            ++n;
        }
    }
    return n;
}

// An identifier's name (without `r#`) or a literal's source text.
std::string_view text_of(const TokenTree& t) {
    return {t.text().ptr, t.text().len};
}

// One level of a stream as atoms: punctuation runs split into operators,
// lifetimes joined, invisible groups opened in place.
std::vector<Atom> atomize(const TokenStream& stream) {
    std::vector<Atom> atoms;
    // Index ranges of the tape still to read: the stream, and the invisible
    // groups opened inside it.
    struct Frame {
        std::uint32_t at;
        std::uint32_t end;
    };
    const tt::Tape* tape = stream.tape();
    std::vector<Frame> stack{{stream.begin_index(), stream.end_index()}};
    std::string run;  // pending joint punctuation
    std::vector<std::string> ops;
    // Turns the pending characters into operator atoms. It must run before another kind of token
    // is added, or the operators would land behind it.
    auto flush_run = [&] {
        if (run.empty()) {
            return;
        }
        ops.clear();
        split_operators(run, ops);
        for (std::string& op : ops) {
            Atom a;
            a.role = Role::Binary;  // refined below
            a.text = std::move(op);
            atoms.push_back(std::move(a));
        }
        run.clear();
    };
    bool lifetime_pending = false;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.at == f.end) {
            stack.pop_back();
            continue;
        }
        const TokenTree t(tape, f.at);
        // Advance before anything is pushed on the stack, since a push may reallocate it and leave
        // f dangling. Going to t.end() also steps over a group's whole content.
        f.at = t.end();
        if (t.is_punct()) {
            // A joint quote starts a lifetime. Flushing first keeps the `&` of `&'a` as an atom of
            // its own, ahead of the lifetime.
            if (t.as_char() == '\'' && t.spacing() == tt::Spacing::Joint) {
                flush_run();
                lifetime_pending = true;
                continue;
            }
            run.push_back(t.as_char());
            // Joint characters wait for their successor, so a joint `=` and an alone `>` come out
            // as the single operator `=>`.
            if (t.spacing() == tt::Spacing::Alone) {
                flush_run();
            }
            continue;
        }
        flush_run();
        if (t.is_group()) {
            if (t.delimiter() == Delimiter::None) {
                // The first child sits right after the group's own entry. The new frame is read to
                // its end before the outer one goes on, so the inner tokens get roles and blanks
                // as if they stood directly in this level.
                stack.push_back({t.index() + 1, t.end()});
                continue;
            }
            Atom a;
            a.role = Role::Group;
            a.group = t;
            atoms.push_back(std::move(a));
        } else if (t.is_ident()) {
            Atom a;
            if (lifetime_pending) {
                a.text.push_back('\'');
            }
            if (t.is_raw()) {
                a.text += "r#";
            }
            a.text += text_of(t);
            // Comes before the keyword tests, so `'static` is a Lifetime although `static` is a
            // keyword.
            if (lifetime_pending) {
                a.role = Role::Lifetime;
            } else if (!t.is_raw() && contains(kValueKeywords, a.text)) {
                a.role = Role::ValueKeyword;
            } else if (!t.is_raw() && (contains(kIntroKeywords, a.text) || contains(kMoreKeywords, a.text))) {
                a.role = Role::Keyword;
            } else {
                a.role = Role::Word;
            }
            atoms.push_back(std::move(a));
        } else if (t.is_literal()) {
            Atom a;
            a.role = Role::Literal;
            a.text = text_of(t);
            atoms.push_back(std::move(a));
        }
        lifetime_pending = false;
    }
    // Picks up a run whose last character was joint and had nothing after it.
    flush_run();

    // Roles of the operators, then the blanks, from left to right.
    int generic_depth = 0;
    bool closure_open = false;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        Atom& a = atoms[i];
        // Read before this atom changes the depth: the outermost `<` counts as outside, its `>` as
        // inside. The comma of `Map<K, V>` is inside and therefore never ends a line.
        a.in_generics = generic_depth > 0;
        const Atom* prev = i > 0 ? &atoms[i - 1] : nullptr;
        // Comma stands in at the start of the level. A test that finds Word or Keyword in pr thus
        // implies that prev is set, so prev->text needs no further null check.
        const Role pr = prev != nullptr ? prev->role : Role::Comma;
        // Whether an operand starts here.
        const bool operand_start =
            prev == nullptr ||
            (pr != Role::Word && pr != Role::Lifetime && pr != Role::ValueKeyword && pr != Role::Literal &&
             pr != Role::Group && pr != Role::GenericClose && pr != Role::Question && pr != Role::Keyword) ||
            (pr == Role::Keyword && introduces_operand(prev->text));
        if (!a.group.has_value() && a.role == Role::Binary) {
            const std::string& op = a.text;
            if (op == ",") {
                a.role = Role::Comma;
            } else if (op == ";") {
                a.role = Role::Semi;
            } else if (op == ":") {
                a.role = Role::Colon;
            } else if (op == "::") {
                a.role = Role::PathSep;
            } else if (op == ".") {
                a.role = Role::Dot;
            } else if (op == ".." || op == "..=") {
                a.role = Role::Range;
            } else if (op == "?") {
                a.role = Role::Question;
            } else if (op == "#") {
                a.role = Role::Hash;
            } else if (op == "$") {
                a.role = Role::Dollar;
            } else if (op == "!") {
                // `vec![1]` has a word before the `!` and a group after it. In `!x` and `#![...]`
                // the `!` is a Prefix, which the attribute test below relies on.
                const bool macro_call =
                    prev != nullptr && pr == Role::Word && i + 1 < atoms.size() && atoms[i + 1].group.has_value();
                a.role = macro_call ? Role::Bang : Role::Prefix;
            } else if (op == "&" || op == "&&" || op == "*" || op == "-" || op == "~") {
                a.role = operand_start ? Role::Prefix : Role::Binary;
            } else if (op == "|" && closure_open) {
                a.role = Role::ClosureClose;
                closure_open = false;
            } else if (op == "|" && operand_start) {
                a.role = Role::ClosureOpen;
                closure_open = true;
            } else if (op == "||" && operand_start) {
                a.role = Role::EmptyClosure;
            } else if (op == "<" &&
                       (pr == Role::PathSep || (pr == Role::Word && prev->text[0] >= 'A' && prev->text[0] <= 'Z') ||
                        (prev != nullptr && pr == Role::Keyword && prev->text == "impl") || prev == nullptr)) {
                a.role = Role::GenericOpen;
                ++generic_depth;
            } else if (op == ">" && generic_depth > 0) {
                a.role = Role::GenericClose;
                --generic_depth;
            } else if (op == ">>" && generic_depth > 1) {
                a.role = Role::GenericClose;
                generic_depth -= 2;
            }
        }
        if (a.group.has_value() && a.group->delimiter() == Delimiter::Bracket &&
            (pr == Role::Hash ||
             (pr == Role::Prefix && prev->text == "!" && i >= 2 && atoms[i - 2].role == Role::Hash))) {
            a.attribute_end = true;
        }

        // Starts as true, and both switches can only clear it: the first for what the left
        // neighbour forbids, the second for what this atom forbids.
        bool space = true;
        if (prev == nullptr) {
            space = false;
        } else {
            switch (pr) {
                case Role::Prefix:
                case Role::GenericOpen:
                case Role::PathSep:
                case Role::Dot:
                case Role::Hash:
                case Role::Dollar:
                case Role::ClosureOpen:
                case Role::Range:
                case Role::Bang:
                    space = false;
                    break;
                default:
                    break;
            }
            switch (a.role) {
                case Role::Comma:
                case Role::Semi:
                case Role::Colon:
                case Role::Dot:
                case Role::Question:
                case Role::GenericClose:
                case Role::ClosureClose:
                case Role::Range:
                case Role::Bang:
                    space = false;
                    break;
                case Role::PathSep:
                    // Keeps the blank only where a path can begin, as in `= ::std::mem`. In
                    // `std::mem` the left neighbour is a word and the parts stay joined.
                    space =
                        space && (pr == Role::Binary || pr == Role::Comma || pr == Role::Semi || pr == Role::Colon ||
                                  pr == Role::ClosureClose || pr == Role::EmptyClosure || pr == Role::Keyword ||
                                  (prev->group.has_value() && prev->group->delimiter() == Delimiter::Brace));
                    break;
                case Role::GenericOpen:
                    space = space && pr != Role::Word && !(pr == Role::Keyword && prev->text == "impl");
                    break;
                case Role::Group:
                    if (a.group.has_value() && a.group->delimiter() != Delimiter::Brace) {
                        // Calls and indexing stay tight, as in `f(x)`, `a[i]` and `f()(x)`, while
                        // `match (a, b)` keeps its blank because a keyword is not in this list.
                        const bool call_like =
                            pr == Role::Word || pr == Role::ValueKeyword || pr == Role::GenericClose ||
                            pr == Role::Literal || pr == Role::Question ||
                            (prev->group.has_value() && prev->group->delimiter() != Delimiter::Brace);
                        space = space && !call_like;
                    }
                    break;
                default:
                    break;
            }
        }
        a.space_before = space;
    }
    return atoms;
}

// A comma outside generic brackets ends a line in both modes; the mode decides about everything
// else.
enum class Mode : std::uint8_t {
    Block,  // statements: `;`, match-arm `,`, attributes and blocks end lines
    List,   // a broken parenthesised or bracketed group: one element per line
};

class Printer {
public:
    explicit Printer(Arena& arena) : arena_(arena) {}

    // Leaves the printer spent. A line break still pending is not part of the text.
    std::string take() { return std::move(out_); }

    void print_stream(const TokenStream& stream) { print_level(atomize(stream), Mode::Block, 0, false); }

private:
    // A group deeper than the layout goes, as the token model prints it.
    std::string flat_text(const TokenTree& group) {
        StrBuf out(arena_);
        tt::print(out, group);
        return {out.str().ptr, out.str().len};
    }

    // Only records the break; write carries it out with the indent in force by then. Several calls
    // in a row therefore give one break, and a `}` lands on the outer indent even when the `;`
    // before it already asked for a new line. At the very start there is nothing to break.
    void newline() {
        if (!out_.empty()) {
            pending_newline_ = true;
        }
        line_has_text_ = false;
    }

    void write(std::string_view text) {
        if (pending_newline_) {
            out_ += '\n';
            out_.append(indent_, ' ');
            col_ = indent_;
            pending_newline_ = false;
        }
        out_ += text;
        col_ += text_width(text);
        line_has_text_ = true;
    }

    // Columns of the group on one line, or nothing when it holds a block.
    std::optional<std::size_t> flat_width(const TokenTree& group, int depth) {
        auto found = widths_.find(group.index());
        if (found != widths_.end()) {
            return found->second;
        }
        std::optional<std::size_t> width;
        // Tested before the brace case, since past the limit even a block is printed on one line.
        // print_flat and print_group must use the same limit.
        if (depth > kMaxDepth) {
            width = text_width(flat_text(group));
        } else if (group.delimiter() == Delimiter::Brace && !group.stream().empty()) {
            // The missing width spreads outwards through range_width, so a parenthesised group
            // with a filled block inside is never printed flat.
            width = std::nullopt;
        } else {
            const std::vector<Atom> atoms = atomize(group.stream());
            // For `(a, b)` the atoms take 1 + 1 + 2 = 4 columns, and the delimiters bring it to 6.
            width = range_width(atoms, 0, atoms.size(), depth + 1);
            if (width) {
                *width += group.delimiter() == Delimiter::None ? 0 : 2;
            }
        }
        widths_.emplace(group.index(), width);
        return width;
    }

    std::optional<std::size_t> atom_width(const Atom& a, int depth) {
        if (a.group.has_value()) {
            return flat_width(*a.group, depth);
        }
        return text_width(a.text);
    }

    // Measures atoms [from, to). The blank before the first one is left out, as it belongs to
    // whatever stands in front of the range.
    std::optional<std::size_t> range_width(const std::vector<Atom>& atoms, std::size_t from, std::size_t to,
                                           int depth) {
        std::size_t total = 0;
        for (std::size_t i = from; i < to; ++i) {
            auto w = atom_width(atoms[i], depth);
            if (!w) {
                return std::nullopt;
            }
            total += *w + (i > from && atoms[i].space_before ? 1 : 0);
        }
        return total;
    }

    // Closes a run, the stretch that breaks_chain measures as a unit.
    static bool ends_run(const Atom& a, Mode mode) {
        return is_line_comma(a) || (mode == Mode::Block && (a.role == Role::Semi || is_brace_block(a)));
    }

    static bool is_line_comma(const Atom& a) { return a.role == Role::Comma && !a.in_generics; }

    // While a break is pending, col_ still describes the old line, and the next text will start at
    // indent_.
    [[nodiscard]] std::size_t column() const noexcept { return pending_newline_ ? indent_ : col_; }

    // A `.name(...)` of a method chain, not its first element.
    static bool is_chain_dot(const std::vector<Atom>& atoms, std::size_t i, std::size_t run_start) {
        return atoms[i].role == Role::Dot && i > run_start && i + 2 < atoms.size() && atoms[i + 1].role == Role::Word &&
               atoms[i + 2].group.has_value() && atoms[i + 2].group->delimiter() == Delimiter::Parenthesis;
    }

    // Whether the run starting at `start` breaks before each chain dot.
    bool breaks_chain(const std::vector<Atom>& atoms, std::size_t start, Mode mode, int depth) {
        std::size_t end = start;
        bool has_dot = false;
        while (end < atoms.size() && !ends_run(atoms[end], mode)) {
            has_dot = has_dot || is_chain_dot(atoms, end, start);
            ++end;
        }
        if (!has_dot) {
            return false;
        }
        auto w = range_width(atoms, start, end, depth);
        // A run with a block inside spans several lines anyway, so its dots stay where they are.
        if (!w) {
            return false;
        }
        // Room for the `,` or `;` that closes the run. At column 4 with width 95 the line ends at
        // exactly 100 and stays whole; width 96 breaks it.
        const std::size_t stop = end < atoms.size() && !is_brace_block(atoms[end]) ? 1 : 0;
        return column() + *w + stop > kMaxWidth;
    }

    // Columns that must follow a group on its line: up to the next place
    // where the line may end.
    std::size_t tail_width(const std::vector<Atom>& atoms, std::size_t from, std::size_t run_start, bool chain,
                           int depth) {
        std::size_t total = 0;
        for (std::size_t i = from; i < atoms.size(); ++i) {
            const Atom& a = atoms[i];
            if (is_line_comma(a) || a.role == Role::Semi) {
                return total + 1;
            }
            if (is_brace_block(a)) {
                // A blank and the `{`; the rest of the block goes on new lines.
                return total + 2;
            }
            // This dot starts a new line itself, so nothing from here on shares the group's line.
            if (chain && is_chain_dot(atoms, i, run_start)) {
                return total;
            }
            auto w = atom_width(a, depth);
            if (!w) {
                return total;
            }
            total += *w + (a.space_before ? 1 : 0);
            if (total > kMaxWidth) {
                break;  // the group cannot fit anyway
            }
        }
        return total;
    }

    // Splits the level into runs. Whether a run's chain breaks is decided once, at its first atom,
    // while column() still gives the place where the run starts.
    void print_level(const std::vector<Atom>& atoms, Mode mode, int depth, bool macro_args) {
        bool run_begins = true;
        std::size_t run_start = 0;
        bool chain = false;
        bool chain_indented = false;
        bool has_comma = false;
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            const Atom& a = atoms[i];
            if (run_begins) {
                run_start = i;
                chain = breaks_chain(atoms, i, mode, depth);
                run_begins = false;
            }
            if (chain && is_chain_dot(atoms, i, run_start)) {
                // Indent only at the first dot, so that all dots of the chain line up one step in.
                if (!chain_indented) {
                    indent_ += kIndentStep;
                    chain_indented = true;
                }
                newline();
            } else if (line_has_text_ && a.space_before) {
                write(" ");
            }
            if (a.group.has_value()) {
                // Hides the parameter of the same name: this one describes the group about to be
                // printed, the parameter describes the current level and is read again after the
                // loop.
                const bool macro_args = i > 0 && atoms[i - 1].role == Role::Bang;
                const std::size_t tail = a.attribute_end ? 0 : tail_width(atoms, i + 1, run_start, chain, depth);
                print_group(*a.group, depth, tail, macro_args);
            } else {
                write(a.text);
            }
            has_comma = has_comma || is_line_comma(a);

            bool end_line = false;
            if (is_line_comma(a) || (mode == Mode::Block && (a.role == Role::Semi || a.attribute_end))) {
                end_line = true;
            } else if (mode == Mode::Block && a.group.has_value() && a.group->delimiter() == Delimiter::Brace) {
                const Atom* next = i + 1 < atoms.size() ? &atoms[i + 1] : nullptr;
                // The line goes on when the next atom continues the expression or statement, as in
                // `} else {`, `}.len()` or `};`.
                end_line = next == nullptr ||
                           !(next->role == Role::Semi || next->role == Role::Comma || next->role == Role::Dot ||
                             next->role == Role::Question || next->role == Role::Binary ||
                             (next->role == Role::Keyword && (next->text == "else" || next->text == "as")));
            }
            if (end_line) {
                // Must be undone before the next write, or the following statement would inherit
                // the chain's indent.
                if (chain_indented) {
                    indent_ -= kIndentStep;
                    chain_indented = false;
                }
                newline();
                run_begins = true;
            }
        }
        // The last run of a level may end without a `;` or `,`, so its chain indent is still in
        // place here.
        if (chain_indented) {
            indent_ -= kIndentStep;
        }
        // A broken list of several elements ends with a comma, as rustfmt
        // writes it; a macro's own input is left as it was.
        if (mode == Mode::List && has_comma && !macro_args && !atoms.empty() && atoms.back().role != Role::Comma) {
            write(",");
        }
    }

    // Has to write exactly what flat_width measured, with the same blanks and depth limit, because
    // the fit was checked on that number. print_group calls it only when a width exists.
    void print_flat(const TokenTree& group, int depth) {
        if (depth > kMaxDepth) {
            write(flat_text(group));
            return;
        }
        const auto [open, close] = delimiters(group.delimiter());
        write(open);
        const std::vector<Atom> atoms = atomize(group.stream());
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            if (i > 0 && atoms[i].space_before) {
                write(" ");
            }
            if (atoms[i].group.has_value()) {
                print_flat(*atoms[i].group, depth + 1);
            } else {
                write(atoms[i].text);
            }
        }
        write(close);
    }

    static std::pair<std::string_view, std::string_view> delimiters(Delimiter d) {
        switch (d) {
            case Delimiter::Parenthesis:
                return {"(", ")"};
            case Delimiter::Brace:
                return {"{", "}"};
            case Delimiter::Bracket:
                return {"[", "]"};
            case Delimiter::None:
                break;
        }
        return {"", ""};
    }

    // Tries the layouts in order: past the depth limit as flat text, braces as a block, then one
    // line if it fits, then one element per line. `tail` matters only for the fit test.
    void print_group(const TokenTree& group, int depth, std::size_t tail, bool macro_args) {
        if (depth > kMaxDepth) {
            write(flat_text(group));
            return;
        }
        const auto [open, close] = delimiters(group.delimiter());
        if (group.delimiter() == Delimiter::Brace) {
            if (group.stream().empty()) {
                write("{}");
                return;
            }
            write(open);
            indent_ += kIndentStep;
            newline();
            print_level(atomize(group.stream()), Mode::Block, depth + 1, false);
            // Lowered before the closing delimiter is written, so that it lines up with the line
            // that opened the group.
            indent_ -= kIndentStep;
            newline();
            write(close);
            return;
        }
        // At column 90 a group of width 8 with tail 2 reaches exactly 100 and stays flat; with
        // tail 3 it is broken.
        if (auto w = flat_width(group, depth); w && column() + *w + tail <= kMaxWidth) {
            print_flat(group, depth);
            return;
        }
        const std::vector<Atom> atoms = atomize(group.stream());
        if (atoms.size() == 1 && is_brace_block(atoms[0])) {
            // `({ ... })`: the block hugs the delimiters.
            write(open);
            // Adds no indent of its own, so the block's content sits one step in rather than two.
            // The tail is 0 because a filled brace block ignores it.
            print_group(*atoms[0].group, depth + 1, 0, false);
            write(close);
            return;
        }
        write(open);
        indent_ += kIndentStep;
        newline();
        print_level(atoms, Mode::List, depth + 1, macro_args);
        indent_ -= kIndentStep;
        newline();
        write(close);
    }

    std::string out_;
    // Counted in columns, not steps. Read when a pending break is carried out, not when it is
    // requested.
    std::size_t indent_ = 0;
    std::size_t col_ = 0;
    bool pending_newline_ = false;
    // Cleared by newline and set by write; print_level uses it to drop the blank that would
    // otherwise begin a line.
    bool line_has_text_ = false;
    // Held by reference, so the arena must outlive the printer.
    Arena& arena_;
    // By tape index: the printed stream and its groups lie on one tape.
    std::unordered_map<std::uint32_t, std::optional<std::size_t>> widths_;
};

}  // namespace

// Each call starts with an empty width cache, so indexes from different tapes never mix. take()
// leaves out a pending break, so exactly one newline is added here, and an empty stream gives an
// empty string.
std::string pretty_print(Arena& arena, const TokenStream& stream) {
    Printer printer(arena);
    printer.print_stream(stream);
    std::string out = printer.take();
    if (!out.empty()) {
        out += '\n';
    }
    return out;
}

}  // namespace quillet::expand
