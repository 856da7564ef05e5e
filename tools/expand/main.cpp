// quillet-expand: runs one macro invocation through the core and shows what
// it expands to, as readable Rust, as the token tree with its spans, or as
// the compiler would report the invocation's mistakes.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "host.hpp"
#include "lexer/lexer.hpp"
#include "macros/macros.hpp"
#include "pretty.hpp"
#include "tape_test_helpers.h"
#include "tt/tt.hpp"

namespace {

using quillet::MacroId;
using quillet::Str;
using quillet::test::unescape;
using quillet::test::view;
using quillet::tt::Delimiter;
using quillet::tt::Span;
using quillet::tt::TokenStream;
using quillet::tt::TokenTree;

// The status for mistakes in well-formed input: compile_error! calls in the expansion or an abort
// by the macro. Input that does not lex or is not one invocation exits with kExitUsage instead.
constexpr int kExitErrors = 1;
constexpr int kExitUsage = 2;
// The core broke its contract: its answer does not read back.
constexpr int kExitInternal = 3;
// Tags the spans lexed from the user's text. SpanMap compares against it to tell places in that
// text from places in other sources the host knows.
constexpr std::uint32_t kSourceId = 1;

// The help text: the usage, a paragraph naming every macro of the table
// (wrapped as the rest is), and the options.
constexpr std::string_view kHelpUsage = R"(Usage: quillet-expand [--tokens] [FILE]

Expands one macro call, such as

    formatcp!("{} {x:#x}", 1)

)";
constexpr std::string_view kHelpOptions = R"(
Output:
  The expansion as Rust code, laid out much as rustfmt would lay it out.
  When the input has mistakes, the macro expands to compile_error! calls
  instead; then each message is shown on standard error as the compiler
  would report it, with the input line and carets under the tokens it
  names. Tokens that the macro makes itself, and the parentheses a public
  macro adds, point at the whole call and at what they wrap.

Options:
  --tokens   print the output token tree, one token per line, with the
             spans of the input tokens as LINE:COL..LINE:COL (end exclusive)
  -h, --help print this text

Exit status: 0 on success, 1 when the input has mistakes (compile errors or a
respan_to abort), 2 on bad usage or input that is not one macro call.
)";

// `words` filled into lines of at most 76 columns, each ended by a newline.
std::string wrapped(const std::vector<std::string>& words) {
    constexpr std::size_t kWidth = 76;
    std::string out;
    std::size_t line = 0;
    for (const std::string& word : words) {
        if (line > 0 && line + 1 + word.size() > kWidth) {
            out += '\n';
            line = 0;
        } else if (line > 0) {
            out += ' ';
            ++line;
        }
        out += word;
        line += word.size();
    }
    return out + '\n';
}

std::string help_text() {
    std::vector<std::string> words;
    const auto add = [&words](std::string_view text) {
        std::istringstream in{std::string(text)};
        for (std::string word; in >> word;) {
            words.push_back(word);
        }
    };
    add("read from FILE, or from standard input when FILE is missing or `-`. The call is one of the runtime's "
        "public macros, concatcp!, formatcp!, formatcp_if!, formatc!, formatc_if! and writec!, whose arguments "
        "the tool wraps in parentheses as those macros do before they call this library; or one of the "
        "library's own macros,");
    for (std::uint32_t i = 0; i < quillet::kMacroCount; ++i) {
        std::string name(view(quillet::kMacroNames[i]));
        if (i + 2 < quillet::kMacroCount) {
            name += ',';
        }
        words.push_back(name);
        if (i + 2 == quillet::kMacroCount) {
            words.emplace_back("and");
        }
    }
    words.back() += ',';
    add("written as the public macros forward to them (every argument already in parentheses). Either is "
        "written with `!` and one delimited group; a leading path such as `quillet_proc_macros::` and a "
        "trailing `;` are accepted.");
    return std::string(kHelpUsage) + wrapped(words) + std::string(kHelpOptions);
}

// The length of the well-formed UTF-8 sequence that starts at byte `i` of
// `text`, or 0 when the byte there starts none (a stray continuation byte,
// an overlong form, a surrogate, a code point above U+10FFFF, a cut-off
// sequence).
std::size_t utf8_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0U; };
    const unsigned lead = byte(i);
    const auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return byte(k) >= lo && byte(k) <= hi;
    };
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return cont(i + 1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned hi = lead == 0xED ? 0x9F : 0xBF;
        return cont(i + 1, lo, hi) && cont(i + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned lo = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;
        return cont(i + 1, lo, hi) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

// Text as it may go to a terminal: tabs as four spaces, and every byte that
// is not part of well-formed UTF-8 as `\xNN`, so that the input's bytes are
// shown, not sent to the terminal raw.
std::string printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_length(text, i);
        if (n == 0) {
            const auto b = static_cast<unsigned char>(text[i]);
            out.append("\\x").append(1, kHex[b >> 4U]).append(1, kHex[b & 0xFU]);
            ++i;
        } else if (text[i] == '\t') {
            out.append(4, ' ');
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

// The input text with its name, and line lookups for byte offsets.
class Source {
public:
    Source(std::string name, std::string text) : name_(std::move(name)), text_(std::move(text)) {
        line_starts_.push_back(0);
        chars_before_.reserve(text_.size() + 1);
        // A byte that is not part of well-formed UTF-8 counts as one
        // character, as it is shown as one escape.
        std::uint32_t chars = 0;
        for (std::size_t i = 0; i < text_.size();) {
            const std::size_t n = std::max<std::size_t>(1, utf8_length(text_, i));
            for (std::size_t k = 0; k < n; ++k) {
                chars_before_.push_back(k == 0 ? chars : chars + 1);
                if (text_[i + k] == '\n') {
                    line_starts_.push_back(i + k + 1);
                }
            }
            ++chars;
            i += n;
        }
        chars_before_.push_back(chars);
    }

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    [[nodiscard]] const std::string& text() const noexcept { return text_; }

    // 0-based line of a byte offset.
    [[nodiscard]] std::size_t line_of(std::size_t pos) const {
        // Finds the first line that starts after pos and steps back one. The entry 0 at the front
        // keeps the result from going below zero. A line break belongs to the line it ends, and an
        // offset after a final line break falls on the empty last line.
        auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), pos);
        return static_cast<std::size_t>(it - line_starts_.begin()) - 1;
    }

    // The line's text without its line break.
    [[nodiscard]] std::string_view line_text(std::size_t line) const {
        const std::size_t begin = line_starts_[line];
        // The next line's start minus one is the position of this line's '\n'; the last line has
        // no such neighbour and runs to the end of the text. One '\r' before the break is dropped
        // as well, so CRLF input prints cleanly.
        std::size_t end = line + 1 < line_starts_.size() ? line_starts_[line + 1] - 1 : text_.size();
        if (end > begin && text_[end - 1] == '\r') {
            --end;
        }
        return std::string_view(text_).substr(begin, end - begin);
    }

    [[nodiscard]] std::size_t line_start(std::size_t line) const { return line_starts_[line]; }

    // 1-based column: characters before `pos` on its line, plus one.
    [[nodiscard]] std::size_t column_of(std::size_t pos) const {
        // Clamped because chars_before_ has exactly size + 1 entries. Columns count code points,
        // with a tab as one, unlike display_width.
        pos = std::min(pos, text_.size());
        return chars_before_[pos] - chars_before_[line_starts_[line_of(pos)]] + 1;
    }

    // Columns a piece of a line takes when printed (`printable`): tabs as
    // four, a byte outside UTF-8 as the four of its escape.
    static std::size_t display_width(std::string_view piece) {
        std::size_t n = 0;
        for (const char c : printable(piece)) {
            n += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
        }
        return n;
    }

private:
    std::string name_;
    std::string text_;
    // Ascending byte offsets of the line starts, which line_of needs for its binary search.
    std::vector<std::size_t> line_starts_;
    std::vector<std::uint32_t> chars_before_;  // code points before each byte
};

// A half-open range of byte offsets into the input text; lo == hi marks a point, such as the end
// of the input.
struct Range {
    std::size_t lo = 0;
    std::size_t hi = 0;
};

// The bytes of a line that a diagnostic shows: all of a short line, a
// window around [lo, hi) of a long one.
struct Window {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// A line of up to 160 bytes is shown whole. In a 500-byte line with lo 200 and hi 210 the window
// is 160 to 250; with hi 400 it would reach 440 but is cut at 160 + 160 = 320.
Window window(std::string_view text, std::size_t lo, std::size_t hi) {
    constexpr std::size_t kMaxBytes = 160;
    constexpr std::size_t kContext = 40;
    if (text.size() <= kMaxBytes) {
        return {0, text.size()};
    }
    // The bounds test lets the loop that moves end forward stop at the end of the text.
    auto continuation = [&](std::size_t i) {
        return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0U) == 0x80U;
    };
    std::size_t begin = lo > kContext ? lo - kContext : 0;
    std::size_t end = std::min(text.size(), std::max(hi, lo + 1) + kContext);
    end = std::min(end, begin + kMaxBytes);
    // Begin moves back and end moves forward to character boundaries, so that no UTF-8 sequence is
    // cut in half. The window may therefore exceed the limit by a few bytes.
    while (begin > 0 && continuation(begin)) {
        --begin;
    }
    while (continuation(end)) {
        ++end;
    }
    return {begin, end};
}

// One diagnostic as rustc prints it: the headline, the location, the lines
// of the range with carets under it, and notes.
void print_diagnostic(std::ostream& os, const Source& src, std::string_view headline, Range range,
                      const std::vector<std::string>& notes = {}) {
    const std::size_t size = src.text().size();
    range.lo = std::min(range.lo, size);
    range.hi = std::clamp(range.hi, range.lo, size);
    const std::size_t first = src.line_of(range.lo);
    // A range that ends right after a line break ends on the line before.
    const std::size_t last = range.hi > range.lo ? src.line_of(range.hi - 1) : first;
    const std::string gutter_digits = std::to_string(last + 1);
    const std::string pad(gutter_digits.size(), ' ');

    // Lines after the first line up under it, as rustc lays them out.
    os << "error: ";
    for (std::size_t from = 0;;) {
        const std::size_t nl = headline.find('\n', from);
        os << headline.substr(from, nl == std::string_view::npos ? nl : nl - from) << '\n';
        if (nl == std::string_view::npos) {
            break;
        }
        os << "       ";
        from = nl + 1;
    }
    os << pad << "--> " << printable(src.name()) << ':' << first + 1 << ':' << src.column_of(range.lo) << '\n';
    os << pad << " |\n";
    auto number = [&](std::size_t line) {
        std::string n = std::to_string(line + 1);
        n.insert(0, gutter_digits.size() - n.size(), ' ');
        return n;
    };
    const std::string_view first_text = src.line_text(first);
    const std::string_view last_text = src.line_text(last);
    const std::size_t from = std::min(range.lo - src.line_start(first), first_text.size());
    const std::size_t to = std::min(range.hi - src.line_start(last), last_text.size());
    // Prints a line, or the window of a long line around [lo, hi); returns
    // the columns of `lo` and `hi` in what was printed.
    auto source_line = [&](std::size_t line, std::string_view margin, std::size_t lo, std::size_t hi) {
        const std::string_view text = src.line_text(line);
        const Window w = window(text, lo, hi);
        std::string shown = w.begin > 0 ? "..." : "";
        shown += printable(text.substr(w.begin, w.end - w.begin));
        shown += w.end < text.size() ? "..." : "";
        os << number(line) << " |";
        if (!shown.empty() || !margin.empty()) {
            os << ' ' << margin << shown;
        }
        os << '\n';
        const std::size_t skipped = w.begin > 0 ? 3 : 0;
        const std::size_t lo_col =
            skipped + Source::display_width(text.substr(w.begin, std::max(lo, w.begin) - w.begin));
        const std::size_t hi_col = lo_col + Source::display_width(text.substr(
                                                std::max(lo, w.begin), std::min(hi, w.end) - std::max(lo, w.begin)));
        return std::pair{lo_col, hi_col};
    };
    if (first == last) {
        const auto [lead, end] = source_line(first, "", from, std::max(from, to));
        os << pad << " | " << std::string(lead, ' ') << std::string(std::max<std::size_t>(1, end - lead), '^') << '\n';
    } else {
        // A range over several lines: a bar in the margin joins its start
        // and its end, as rustc draws it.
        constexpr std::size_t kMaxLines = 6;
        const std::size_t lead = source_line(first, "  ", from, from).first;
        os << pad << " |  " << std::string(lead + 1, '_') << "^\n";
        for (std::size_t line = first + 1; line < last; ++line) {
            if (last - first > kMaxLines && line == first + kMaxLines / 2) {
                os << "...\n";
                line = last - kMaxLines / 2;
            }
            source_line(line, "| ", 0, 0);
        }
        const std::size_t end = source_line(last, "| ", to, to).second;
        os << pad << " | |" << std::string(end, '_') << "^\n";
    }
    for (const std::string& note : notes) {
        os << pad << " |\n" << pad << " = " << note << '\n';
    }
    os << '\n';
}

// Where a span of the output points in the input: lexed spans (and the
// spans the host joined from them) at their bytes, every span the macro
// made itself at the whole invocation.
class SpanMap {
public:
    // Keeps references to the source and the host, so both must outlive the map. In main they are
    // locals declared before it.
    SpanMap(const Source& src, const quillet::test::Host& host, Range invocation)
        : src_(src), host_(host), invocation_(invocation) {}

    [[nodiscard]] Range range(Span span) const {
        // A span the host cannot place, or one placed in another source, falls back to the whole
        // invocation, since its offsets would mean nothing in this text.
        if (const auto p = host_.place(span); p && p->source == kSourceId) {
            return {p->lo, p->hi};
        }
        return invocation_;
    }

    [[nodiscard]] std::string describe(Span span) const {
        // The two special sites are tested before the host is asked for a place, so they print by
        // name. After that come a bare handle for a span without a place, the host's own wording
        // for other sources, and line and column for this input.
        if (span.is_call_site()) {
            return "call-site";
        }
        if (span.is_mixed_site()) {
            return "mixed-site";
        }
        const auto p = host_.place(span);
        if (!p) {
            return "host#" + std::to_string(span.handle());
        }
        if (p->source != kSourceId) {
            return host_.describe(span);
        }
        return position(p->lo) + ".." + position(p->hi);
    }

private:
    [[nodiscard]] std::string position(std::size_t pos) const {
        return std::to_string(src_.line_of(pos) + 1) + ':' + std::to_string(src_.column_of(pos));
    }

    const Source& src_;
    const quillet::test::Host& host_;
    Range invocation_;
};

// An identifier as written: `r#type`, `x`.
std::string ident_text(const TokenTree& t) {
    // Putting the prefix back also matters to read_invocation: a macro name written with r# does
    // not match the plain name in the list.
    return (t.is_raw() ? "r#" : "") + std::string(view(t.text()));
}

// The top-level trees of a stream, for looking a few ahead.
std::vector<TokenTree> trees_of(const TokenStream& stream) {
    std::vector<TokenTree> out;
    for (const TokenTree t : stream) {
        out.push_back(t);
    }
    return out;
}

struct Message {
    std::string text;
    Range range;
};

// Every `compile_error!("...")` of the output, in order, at any depth.
std::vector<Message> find_compile_errors(const TokenStream& top, const SpanMap& spans) {
    std::vector<Message> found;
    struct Frame {
        std::vector<TokenTree> trees;
        std::size_t next;
    };
    std::vector<Frame> stack;
    stack.push_back({trees_of(top), 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        const std::vector<TokenTree>& s = f.trees;
        if (f.next >= s.size()) {
            stack.pop_back();
            continue;
        }
        // Advanced before a nested group is pushed, so that the walk resumes after the group once
        // its frame is popped.
        const std::size_t i = f.next++;
        const TokenTree t = s[i];
        if (t.is_ident("compile_error") && i + 2 < s.size() && s[i + 1].is_punct('!') && s[i + 2].is_group()) {
            const TokenTree args = s[i + 2];
            std::optional<TokenTree> lit;
            // Takes the first literal directly inside the delimiters. Without one, the message is
            // the macro's name and the range ends with the argument group.
            for (const TokenTree a : args.stream()) {
                if (a.is_literal()) {
                    lit = a;
                    break;
                }
            }
            // The name and the literal can carry different spans. The reported range runs from the
            // start of the first to the end of the second, which lets a message underline several
            // input tokens.
            const Range start = spans.range(t.span());
            Range end = spans.range(lit ? lit->span() : args.span());
            // If the literal's span ends before the name's begins, joining them would give a
            // backward range, so the name's own range is used.
            if (end.hi < start.lo) {
                end = start;
            }
            found.push_back(
                Message{lit ? unescape(view(lit->text())) : std::string("compile_error"), Range{start.lo, end.hi}});
            // Skips the name, the `!` and the group, so the arguments are not searched again.
            f.next = i + 3;
            continue;
        }
        if (t.is_group()) {
            stack.push_back({trees_of(t.stream()), 0});  // `f` is not used after this
        }
    }
    return found;
}

std::string token_dump(const TokenStream& top, const SpanMap& spans) {
    // Both arrays are indexed by the delimiter's numeric value, so their order has to follow that
    // of the Delimiter enumerators.
    static constexpr std::string_view kOpen[] = {"(", "{", "[", "\xE2\x88\x85"};
    static constexpr std::string_view kClose[] = {")", "}", "]", "\xE2\x88\x85"};
    std::string out;
    // Ends of the groups around the current token, innermost last: the
    // tape lists every token in order, a group before its contents.
    std::vector<std::uint32_t> open;
    for (std::uint32_t i = top.begin_index(); i < top.end_index(); ++i) {
        // A loop, because nested groups can end at the same index. For `((a)) b` the outer group
        // is 0, the inner 1, and both end at 3, where b must print without indentation. An empty
        // group ends at the very next index.
        while (!open.empty() && open.back() == i) {
            open.pop_back();
        }
        const TokenTree t(top.tape(), i);
        // Deep trees keep a bounded indentation and show their depth.
        constexpr std::size_t kMaxIndent = 32;
        const std::size_t depth = open.size();
        // Two spaces a level up to 64 columns; deeper tokens stay there and state their depth in
        // words.
        out.append(2 * std::min(depth, kMaxIndent), ' ');
        if (depth > kMaxIndent) {
            out += "[depth " + std::to_string(depth) + "] ";
        }
        if (t.is_group()) {
            const auto d = static_cast<std::size_t>(t.delimiter());
            out.append("Group ").append(kOpen[d]).append(" ").append(kClose[d]);
            out += "  @ " + spans.describe(t.span()) + '\n';
            open.push_back(t.end());
        } else if (t.is_ident()) {
            out += "Ident " + ident_text(t) + "  @ " + spans.describe(t.span()) + '\n';
        } else if (t.is_punct()) {
            out += "Punct ";
            out += t.as_char();
            out += t.spacing() == quillet::tt::Spacing::Joint ? " joint" : "";
            out += "  @ " + spans.describe(t.span()) + '\n';
        } else if (t.is_literal()) {
            out += "Literal " + std::string(view(t.text())) + "  @ " + spans.describe(t.span()) + '\n';
        }
    }
    return out;
}

struct Invocation {
    MacroId id;
    TokenStream input;
    Range range;
    // Whether `input` is a public macro's arguments wrapped anew (a tape of
    // its own, whose trees the answer cannot name).
    bool wrapped = false;
};

struct ShapeError {
    std::string message;
    Range range;
};

// The runtime's public macros: each wraps its arguments in parentheses and
// calls one of the library's macros. `leading` operands come before the
// format string, each wrapped alone: `formatcp_if!`'s condition (in braces
// too) or `writec!`'s writer.
enum class Leading : std::uint8_t { None, Condition, Writer };
struct PublicMacro {
    std::string_view name;
    MacroId calls;
    Leading leading;
    bool concat;  // every argument a value: `(value)`
};
constexpr PublicMacro kPublicMacros[] = {
    {"concatcp", MacroId::ConcatcpImpl, Leading::None, true},
    {"formatcp", MacroId::FormatcpImpl, Leading::None, false},
    {"formatcp_if", MacroId::FormatcpIfImpl, Leading::Condition, false},
    {"formatc", MacroId::FormatcImpl, Leading::None, false},
    {"formatc_if", MacroId::FormatcIfImpl, Leading::Condition, false},
    {"writec", MacroId::WritecImpl, Leading::Writer, false},
};

using Piece = std::vector<TokenTree>;

// Writes a public macro's arguments the way it hands them on: tokens of the
// input keep their spans; a parenthesis or brace it adds carries the span of
// what it wraps, and a comma the call site.
class Wrapper {
public:
    Wrapper(quillet::test::Host& host, quillet::tt::TapeBuilder& out) : host_(host), out_(out) {}

    void copy(const Piece& piece, std::size_t from = 0) {
        for (std::size_t k = from; k < piece.size(); ++k) {
            quillet::test::copy_trees(out_, TokenStream(piece[k].tape(), piece[k].index(), piece[k].end()));
        }
    }

    // `( piece[from..] )`, or braces.
    void wrapped(const Piece& piece, std::size_t from = 0, Delimiter d = Delimiter::Parenthesis) {
        out_.open(d, span_of(piece, from));
        copy(piece, from);
        out_.close();
    }

    // `formatcp_if!`'s condition: `({cond})`.
    void condition(const Piece& piece) {
        out_.open(Delimiter::Parenthesis, span_of(piece, 0));
        wrapped(piece, 0, Delimiter::Brace);
        out_.close();
    }

    void comma() { out_.punct(',', quillet::tt::Spacing::Alone, Span::call_site()); }

    // A format argument: `((value))`, `(name = (value))` or `(|f| expr)`.
    void argument(const Piece& piece) {
        const bool named = piece.size() > 2 && piece[0].is_ident() && piece[1].is_punct('=') &&
                           piece[1].spacing() == quillet::tt::Spacing::Alone;
        const bool formatter =
            piece.size() > 3 && piece[0].is_punct('|') && piece[1].is_ident() && piece[2].is_punct('|');
        out_.open(Delimiter::Parenthesis, span_of(piece, 0));
        if (named) {
            copy(Piece(piece.begin(), piece.begin() + 2));
            wrapped(piece, 2);
        } else if (formatter) {
            copy(piece);
        } else {
            wrapped(piece);
        }
        out_.close();
    }

private:
    Span span_of(const Piece& piece, std::size_t from) {
        const auto first = host_.place(piece[from].span());
        const auto last = host_.place(piece.back().span());
        if (!first || !last) {
            return Span::call_site();
        }
        return host_.span_at(first->lo, last->hi, first->source);
    }

    quillet::test::Host& host_;
    quillet::tt::TapeBuilder& out_;
};

// `path::name!(...)`, optionally followed by `;`. A public macro's
// arguments are wrapped into `wrapped`, which the returned input then reads.
std::variant<Invocation, ShapeError> read_invocation(const TokenStream& stream, quillet::test::Host& host,
                                                     std::size_t text_size, quillet::tt::TapeBuilder& wrapped) {
    const std::vector<TokenTree> tokens = trees_of(stream);
    const Range end_of_input{text_size, text_size};
    auto range_of = [&](const TokenTree& t) {
        const auto p = host.place(t.span());
        return p ? Range{p->lo, p->hi} : end_of_input;
    };
    auto at = [&](std::size_t i) { return i < tokens.size() ? range_of(tokens[i]) : end_of_input; };
    auto is_path_sep = [&](std::size_t i) {
        return i + 1 < tokens.size() && tokens[i].is_punct(':') && tokens[i].spacing() == quillet::tt::Spacing::Joint &&
               tokens[i + 1].is_punct(':');
    };
    if (tokens.empty()) {
        return ShapeError{"expected a macro call such as `formatcp!(\"{}\", 1)`", end_of_input};
    }
    std::size_t i = 0;
    if (is_path_sep(0)) {
        i = 2;
    }
    while (true) {
        if (i >= tokens.size() || !tokens[i].is_ident()) {
            return ShapeError{"expected the name of a macro", at(i)};
        }
        if (is_path_sep(i + 1)) {
            i += 3;
            continue;
        }
        break;
    }
    const std::string name = ident_text(tokens[i]);
    const auto* const public_end = std::end(kPublicMacros);
    const auto* const public_macro =
        std::find_if(std::begin(kPublicMacros), public_end, [&](const PublicMacro& m) { return m.name == name; });
    const auto* const names_end = std::end(quillet::kMacroNames);
    const auto* found =
        std::find_if(std::begin(quillet::kMacroNames), names_end, [&](Str n) { return view(n) == name; });
    if (found == names_end && public_macro == public_end) {
        std::string names;
        for (const PublicMacro& m : kPublicMacros) {
            names.append(names.empty() ? "" : ", ").append("`").append(m.name).append("`");
        }
        for (Str n : quillet::kMacroNames) {
            names.append(", `").append(view(n)).append("`");
        }
        return ShapeError{"unknown macro `" + name + "`; expected one of " + names, at(i)};
    }
    if (i + 1 >= tokens.size() || !tokens[i + 1].is_punct('!')) {
        return ShapeError{"expected `!` after the macro name", at(i + 1)};
    }
    if (i + 2 >= tokens.size() || !tokens[i + 2].is_group()) {
        return ShapeError{"expected the macro's input in `(...)`, `[...]` or `{...}`", at(i + 2)};
    }
    const TokenTree group = tokens[i + 2];
    std::size_t rest = i + 3;
    if (rest < tokens.size() && tokens[rest].is_punct(';')) {
        ++rest;
    }
    if (rest < tokens.size()) {
        return ShapeError{"expected one macro call; found more tokens after it", at(rest)};
    }
    const Range range{range_of(tokens[0]).lo, range_of(group).hi};
    if (public_macro == public_end) {
        return Invocation{static_cast<MacroId>(found - std::begin(quillet::kMacroNames)), group.stream(), range};
    }

    // The arguments, split at the commas outside any group; a trailing
    // comma is allowed, an empty argument is not.
    std::vector<Piece> pieces(1);
    for (const TokenTree t : group.stream()) {
        if (!t.is_punct(',')) {
            pieces.back().push_back(t);
        } else if (pieces.back().empty()) {
            return ShapeError{"expected an argument before this comma", range_of(t)};
        } else {
            pieces.emplace_back();
        }
    }
    if (pieces.back().empty()) {
        pieces.pop_back();
    }
    const std::size_t leading = public_macro->leading == Leading::None ? 0 : 1;
    if (!public_macro->concat && pieces.size() < leading + 1) {
        const char* what = public_macro->leading == Leading::Condition ? "a condition and a format string"
                           : public_macro->leading == Leading::Writer  ? "a writer and a format string"
                                                                       : "a format string";
        return ShapeError{"`" + name + "!` takes " + what + " first", range_of(group)};
    }
    Wrapper w(host, wrapped);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (public_macro->concat) {
            if (k > 0) {
                w.comma();
            }
            w.wrapped(pieces[k]);
        } else if (k < leading) {
            if (public_macro->leading == Leading::Condition) {
                w.condition(pieces[k]);
            } else {
                w.wrapped(pieces[k]);
            }
        } else if (k == leading) {
            w.wrapped(pieces[k]);
        } else {
            w.comma();
            w.argument(pieces[k]);
        }
    }
    return Invocation{public_macro->calls, TokenStream(wrapped.tape()), range, true};
}

int usage_error(std::string_view message) {
    std::cerr << "quillet-expand: " << printable(message) << "\nTry `quillet-expand --help`.\n";
    return kExitUsage;
}

// The whole file, or false with the system's reason in `reason`.
bool read_file(const std::string& path, std::string& text, std::string& reason) {
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    char buf[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
    }
    // A directory opens, and fails at the first read.
    const int error = std::ferror(f) != 0 ? errno : 0;
    std::fclose(f);
    if (error != 0) {
        reason = std::strerror(error);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool tokens_mode = false;
    std::optional<std::string> path;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options_done && (arg == "--help" || arg == "-h")) {
            std::cout << help_text();
            return 0;
        }
        if (!options_done && arg == "--tokens") {
            tokens_mode = true;
        } else if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
            return usage_error("unknown option `" + std::string(arg) + "`");
        } else if (path) {
            return usage_error("expected at most one input file");
        } else {
            path = std::string(arg);
        }
    }

    std::string text;
    std::string name;
    if (!path || *path == "-") {
        name = "<stdin>";
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::string reason;
        if (!read_file(*path, text, reason)) {
            return usage_error("cannot read `" + *path + "`: " + reason);
        }
        name = *path;
    }
    const Source src(std::move(name), std::move(text));
    if (src.text().size() >= UINT32_MAX) {
        return usage_error("the input is larger than 4 GiB");
    }

    quillet::test::Host host;
    std::string lex_failure;
    const TokenStream lexed = host.lex(src.text(), &lex_failure, kSourceId);
    if (!lex_failure.empty()) {
        // The same lexer once more, for the error's byte and message.
        quillet::tt::Tape scratch;
        quillet::lexer::LexError err;
        if (!quillet::lexer::lex(host.arena(), quillet::test::str(src.text()), quillet::tt::kFirstInputHandle, scratch,
                                 nullptr, err)) {
            print_diagnostic(std::cerr, src, "the input does not lex: " + std::string(view(err.message)),
                             Range{err.pos, std::size_t{err.pos} + 1});
        } else {
            print_diagnostic(std::cerr, src, "the input does not lex: " + lex_failure, Range{0, 1});
        }
        return kExitUsage;
    }
    quillet::tt::TapeBuilder wrapped(host.arena());
    auto shape = read_invocation(lexed, host, src.text().size(), wrapped);
    if (auto* err = std::get_if<ShapeError>(&shape)) {
        print_diagnostic(std::cerr, src, err->message, err->range);
        return kExitUsage;
    }
    const Invocation call = std::get<Invocation>(shape);
    const SpanMap spans(src, host, call.range);

    // The answer may name the input's trees instead of repeating them, as it
    // does inside the compiler; reading it back resolves them.
    const quillet::wire::InputTrees input = call.wrapped ? quillet::wire::InputTrees{} : host.last_input();
    quillet::builder::Writer writer(host.arena(), input);
    Str abort;
    if (!quillet::run_macro(call.id, call.input, writer, abort)) {
        print_diagnostic(std::cerr, src, "proc macro panicked", call.range,
                         {"help: message: " + std::string(view(abort))});
        std::cerr << "error: aborting due to 1 previous error\n";
        return kExitErrors;
    }
    std::string bad_answer;
    const TokenStream out = quillet::test::read_answer(host, writer, input, &bad_answer);
    if (!bad_answer.empty()) {
        std::cerr << "quillet-expand: internal error: the macro's answer does not decode: " << bad_answer << '\n';
        return kExitInternal;
    }
    const std::vector<Message> errors = find_compile_errors(out, spans);

    if (tokens_mode) {
        std::cout << token_dump(out, spans);
        return errors.empty() ? 0 : kExitErrors;
    }
    if (errors.empty()) {
        std::cout << quillet::expand::pretty_print(host.arena(), out);
        return 0;
    }
    for (const Message& m : errors) {
        print_diagnostic(std::cerr, src, m.text, m.range);
    }
    std::cerr << "error: aborting due to " << errors.size()
              << (errors.size() == 1 ? " previous error\n" : " previous errors\n");
    return kExitErrors;
}
