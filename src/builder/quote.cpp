/*
 * Turns Rust token templates given as text into token streams, and offers a chained builder for
 * appending tokens one at a time. A template is parsed once, in the constructor, into a flat list
 * of words plus per-level size data. Expansion then replays those words, stamping the spelled-out
 * tokens with one span and splicing the pieces into the holes. The size data lets expansion
 * reserve each group's storage before filling it, which works only because both passes number the
 * groups in the order they open. Malformed text, a wrong piece count or an unknown operator throws
 * `std::logic_error`.
 */
#include "builder/quote.hpp"

#include <array>
#include <stdexcept>
#include <utility>

namespace quillet::builder {

namespace {

using tt::Group;
using tt::Literal;
using tt::Punct;
using tt::Spacing;

// The operators that are two tokens, the first Joint and the second Alone.
constexpr std::array<std::string_view, 5> kOperators = {"::", "=>", "->", "&&", ">>"};

// `$`, `'` and `"` are absent because the template parser gives each its own branch. Adding one
// here would also make `Builder::op` accept it.
bool is_punct_char(char c) {
    switch (c) {
        case '=':
        case '<':
        case '>':
        case '!':
        case '~':
        case '+':
        case '-':
        case '*':
        case '/':
        case '%':
        case '^':
        case '&':
        case '|':
        case '@':
        case '.':
        case ',':
        case ';':
        case ':':
        case '#':
        case '?':
            return true;
        default:
            return false;
    }
}

// ASCII only. Digits count, so `0usize` stays one word; a dot does not, so `1.5` is cut into `1`,
// `.` and `5`.
bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Writes `d` only when it returns true, so the parser can try this and `close_delimiter` in turn
// on the same variable.
bool open_delimiter(char c, Delimiter& d) {
    switch (c) {
        case '(':
            d = Delimiter::Parenthesis;
            return true;
        case '[':
            d = Delimiter::Bracket;
            return true;
        case '{':
            d = Delimiter::Brace;
            return true;
        default:
            return false;
    }
}

bool close_delimiter(char c, Delimiter& d) {
    switch (c) {
        case ')':
            d = Delimiter::Parenthesis;
            return true;
        case ']':
            d = Delimiter::Bracket;
            return true;
        case '}':
            d = Delimiter::Brace;
            return true;
        default:
            return false;
    }
}

// Cuts a run of punctuation into the operators of the table and single
// characters, appending them as words.
void punct_run(std::string_view run, std::vector<Template::Word>& words) {
    // Matching goes left to right, so `:::` becomes `::` then a lone `:`, and `==`, not being in
    // the table, becomes two Alone `=`. No two operators of the table start with the same
    // character, so its order does not matter.
    std::size_t i = 0;
    while (i < run.size()) {
        bool matched = false;
        for (std::string_view op : kOperators) {
            // `substr` clamps at the end of the run, so a last single character compares unequal
            // to every two-character operator instead of being read past.
            if (run.substr(i, op.size()) == op) {
                words.push_back({Template::Kind::Punct, Delimiter::None, Spacing::Joint, op[0], 0, {}});
                words.push_back({Template::Kind::Punct, Delimiter::None, Spacing::Alone, op[1], 0, {}});
                i += op.size();
                matched = true;
                break;
            }
        }
        if (!matched) {
            words.push_back({Template::Kind::Punct, Delimiter::None, Spacing::Alone, run[i], 0, {}});
            ++i;
        }
    }
}

[[noreturn]] void bad_template(std::string_view text) {
    throw std::logic_error("malformed token template: " + std::string(text));
}

}  // namespace

// Works in two passes: the text becomes `words_`, then the words are counted into `levels_`, where
// level 0 is the top and every opening delimiter starts the next number.
Template::Template(std::string_view text) {
    std::vector<std::string> hole_names;
    std::vector<Delimiter> open;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        Delimiter d{};
        if (c == ' ' || c == '\n' || c == '\t') {
            ++i;
        } else if (open_delimiter(c, d)) {
            words_.push_back({Kind::Open, d, Spacing::Alone, 0, 0, {}});
            open.push_back(d);
            ++i;
        } else if (close_delimiter(c, d)) {
            // The closer must match the innermost open delimiter, so `( ]` and a stray `)` are
            // both rejected. The second pass relies on this balance when it pops its stack.
            if (open.empty() || open.back() != d) {
                bad_template(text);
            }
            open.pop_back();
            words_.push_back({Kind::Close, d, Spacing::Alone, 0, 0, {}});
            ++i;
        } else if (c == '$' || c == '\'' || is_word_char(c)) {
            // Steps over the `$` or `'` first, since neither is a word character and the scan
            // would otherwise stop at once.
            std::size_t j = i + ((c == '$' || c == '\'') ? 1 : 0);
            while (j < text.size() && is_word_char(text[j])) {
                ++j;
            }
            std::string word(text.substr(i, j - i));
            if (c == '$') {
                std::string name = word.substr(1);
                std::size_t index = 0;
                // A name seen before reuses its index: `$a $b $a` gives holes 0, 1, 0 and expects
                // two pieces.
                while (index < hole_names.size() && hole_names[index] != name) {
                    ++index;
                }
                if (index == hole_names.size()) {
                    hole_names.push_back(name);
                }
                words_.push_back({Kind::Hole, Delimiter::None, Spacing::Alone, 0, index, {}});
            } else if (c == '\'') {
                words_.push_back({Kind::Punct, Delimiter::None, Spacing::Joint, '\'', 0, {}});
                words_.push_back({Kind::Ident, Delimiter::None, Spacing::Alone, 0, 0, word.substr(1)});
            } else if (c >= '0' && c <= '9') {
                words_.push_back({Kind::Literal, Delimiter::None, Spacing::Alone, 0, 0, std::move(word)});
            } else {
                words_.push_back({Kind::Ident, Delimiter::None, Spacing::Alone, 0, 0, std::move(word)});
            }
            i = j;
        } else if (c == '"') {
            const std::size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos) {
                bad_template(text);
            }
            // The literal keeps both quotes and ends at the very next `"`; a backslash has no
            // special meaning to this scan.
            words_.push_back(
                {Kind::Literal, Delimiter::None, Spacing::Alone, 0, 0, std::string(text.substr(i, close + 1 - i))});
            i = close + 1;
        } else if (is_punct_char(c)) {
            std::size_t j = i;
            while (j < text.size() && is_punct_char(text[j])) {
                ++j;
            }
            punct_run(text.substr(i, j - i), words_);
            i = j;
        } else {
            bad_template(text);
        }
    }
    // Every closer popped its opener, so whatever remains here is a group that was never closed.
    if (!open.empty()) {
        bad_template(text);
    }
    holes_ = hole_names.size();

    // Level sizes: a second pass with a stack of the open levels.
    levels_.emplace_back();
    std::vector<std::size_t> stack{0};
    // Holes are collected per level first because a nested group can interrupt its parent's list.
    // For `$a ( $b ) $c`, level 0 has holes 0 and 2 and level 1 has hole 1, flattened below to 0,
    // 2, 1.
    std::vector<std::vector<std::uint32_t>> holes_of(1);
    for (const Word& w : words_) {
        switch (w.kind) {
            case Kind::Open:
                // A whole group is one tree in its parent, whatever it contains, so it is counted
                // before its own level is pushed.
                ++levels_[stack.back()].fixed;
                stack.push_back(levels_.size());
                levels_.emplace_back();
                holes_of.emplace_back();
                // The stack also holds level 0, hence the minus one: `depth_` is the largest
                // number of groups open at once.
                if (stack.size() - 1 > depth_) {
                    depth_ = stack.size() - 1;
                }
                break;
            case Kind::Close:
                stack.pop_back();
                break;
            case Kind::Hole:
                holes_of[stack.back()].push_back(static_cast<std::uint32_t>(w.hole));
                break;
            default:
                ++levels_[stack.back()].fixed;
                break;
        }
    }
    for (std::size_t i = 0; i < levels_.size(); ++i) {
        levels_[i].first_hole = static_cast<std::uint32_t>(level_holes_.size());
        levels_[i].hole_count = static_cast<std::uint32_t>(holes_of[i].size());
        level_holes_.insert(level_holes_.end(), holes_of[i].begin(), holes_of[i].end());
    }
}

// Appends to `out`, which may already hold tokens. The piece count is checked before anything is
// written, so a mismatch leaves `out` as it was.
void Template::expand_into(TokenStream& out, Span span, std::initializer_list<Piece> pieces) const {
    if (pieces.size() != holes_) {
        throw std::logic_error("token template expanded with the wrong number of pieces");
    }
    const Piece* piece = pieces.begin();
    // The number of trees level `index` will hold.
    // A level that is one hole and nothing else shares the piece instead.
    auto size_of_level = [&](std::size_t index) -> std::size_t {
        const Level& level = levels_[index];
        if (level.fixed == 0 && level.hole_count < 2) {
            return 0;
        }
        // For `( $x , $y )` with pieces of 3 and 2 trees, the inner level holds 1 + 3 + 2 = 6. A
        // hole named twice is counted twice.
        std::size_t n = level.fixed;
        for (std::uint32_t k = 0; k < level.hole_count; ++k) {
            n += piece[level_holes_[level.first_hole + k]].stream().size();
        }
        return n;
    };
    // Only a fresh `out` is sized: reserving on every expansion into a growing
    // stream would give up the vector's geometric growth.
    if (const std::size_t n = size_of_level(0); n != 0 && out.empty()) {
        out.reserve(n);
    }
    // Open groups under construction; the bottom entry is `out` itself.
    std::vector<std::pair<TokenStream, Delimiter>> levels;
    // No more than `depth_` groups are ever open together, so this one allocation suffices.
    levels.reserve(depth_);
    std::size_t opened = 0;
    TokenStream* current = &out;
    for (const Word& w : words_) {
        switch (w.kind) {
            case Kind::Open: {
                levels.emplace_back(TokenStream(), w.delimiter);
                current = &levels.back().first;
                // Incremented before use because level 0 is `out`; the first group opened is level
                // 1, as in the constructor's numbering.
                if (const std::size_t n = size_of_level(++opened); n != 0) {
                    current->reserve(n);
                }
                break;
            }
            case Kind::Close: {
                // The finished stream is moved out before its entry is popped. `current` pointed
                // into that entry, so it must be reset to the parent before the group is pushed.
                Group g(levels.back().second, std::move(levels.back().first), span);
                levels.pop_back();
                current = levels.empty() ? &out : &levels.back().first;
                current->push(std::move(g));
                break;
            }
            case Kind::Hole:
                // `span` plays no part here: it goes only to the tokens the template spells out
                // and to its groups.
                current->append(piece[w.hole].stream());
                break;
            case Kind::Ident:
                current->push(Ident(w.text, span));
                break;
            case Kind::Punct:
                current->push(Punct(w.ch, w.spacing, span));
                break;
            case Kind::Literal:
                current->push(Literal(w.text, span));
                break;
        }
    }
}

TokenStream Template::expand(Span span, std::initializer_list<Piece> pieces) const {
    TokenStream out;
    expand_into(out, span, pieces);
    return out;
}

Builder& Builder::ident(std::string_view name, Span span) {
    out_.push(Ident(std::string(name), span));
    return *this;
}

Builder& Builder::punct(char c, Span span) {
    out_.push(Punct(c, Spacing::Alone, span));
    return *this;
}

// Takes exactly one operator, not a run: `::` gives a Joint and an Alone token, while `==` throws
// although a template would accept it.
Builder& Builder::op(std::string_view op, Span span) {
    for (std::string_view known : kOperators) {
        if (op == known) {
            out_.push(Punct(op[0], Spacing::Joint, span));
            out_.push(Punct(op[1], Spacing::Alone, span));
            return *this;
        }
    }
    // The size test comes first so that an empty `op` throws without its first character being
    // read.
    if (op.size() != 1 || !is_punct_char(op[0])) {
        throw std::logic_error("unknown operator for the token builder: " + std::string(op));
    }
    return punct(op[0], span);
}

// `name` comes without the quote, which is added here as a separate Joint token.
Builder& Builder::lifetime(std::string_view name, Span span) {
    out_.push(Punct('\'', Spacing::Joint, span));
    out_.push(Ident(std::string(name), span));
    return *this;
}

// `span` is given to the group itself; the tokens of `inner` are not re-spanned here.
Builder& Builder::group(Delimiter d, TokenStream inner, Span span) {
    out_.push(Group(d, std::move(inner), span));
    return *this;
}

// The text is parsed anew on each call, and parsing finishes before `out_` is touched, so
// malformed text throws with the output unchanged.
Builder& Builder::text(std::string_view fixed, Span span) {
    Template(fixed).expand_into(out_, span);
    return *this;
}

}  // namespace quillet::builder
