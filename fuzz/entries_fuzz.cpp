// Every macro of the table on macro inputs that look like what the runtime's public
// macros forward: the fuzz bytes drive a generator that builds the input as
// trees (parenthesised arguments, `(name = (v))`, `(|f| e)`, format strings
// made of text, escapes, brace escapes and placeholders with selectors and
// flags, raw literals with hashes, `concat!` nesting, invisible groups,
// Unicode, the leading condition or writer operand), with now and then a
// token out of place, so parsing gets past the first check.
//
// Each entry runs on the input directly and through the host boundary (the
// input written to the wire and the `extern "C"` call), and every answer
// must be well-formed (see check.hpp), agree with the boundary's answer tree
// for tree and record for record, and stand for an error exactly when the
// argument parser reports one; every reported Error has at least one
// non-empty message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "answer.hpp"
#include "check.hpp"
#include "codegen/codegen.hpp"
#include "codegen/pieces.hpp"
#include "entry/entry.hpp"
#include "format_args/format_args.hpp"
#include "host.hpp"
#include "macros/macros.hpp"
#include "parse/parse.hpp"
#include "wire/wire.hpp"

using namespace quillet;
using tt::Delimiter;
using tt::Spacing;
using tt::TokenStream;
using tt::TokenTree;

namespace {

// One generated tree, before it goes on a tape: the generator builds
// groups from their finished contents, and a tape wants them in order.
struct Node {
    tt::Kind kind = tt::Kind::Ident;
    Delimiter delimiter = Delimiter::None;
    Spacing spacing = Spacing::Alone;
    char ch = 0;
    bool raw = false;
    bool call_site = false;   // else the host span of its place on the tape
    std::string text;         // identifier (without `r#`) or literal
    std::vector<Node> trees;  // a group's contents
};

using Trees = std::vector<Node>;

// Reads choices from the fuzz bytes; past their end every choice is 0,
// which always picks the plainest alternative, so generation ends.
class Choices {
public:
    Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::size_t pick(std::size_t n) { return n <= 1 ? 0 : byte() % n; }
    bool exhausted() const { return pos_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

constexpr std::string_view kNames[] = {"a", "b", "x", "width", "é", "变量", "_x", "self", "r#type", "f", "N", "Ünï"};
constexpr std::string_view kLiterals[] = {"0",           "1",         "42u8",  "-",      "1.5",   "1e3",
                                          "2.0f32",      "'c'",       "'\\n'", "\"s\"",  "b'a'",  "b\"bytes\"",
                                          "r\"raw\"",    "c\"cs\"",   "0x1F",  "0b101",  "1_000", "\"é\\u{1F600}\"",
                                          "'\\u{7FFF}'", "u128::MAX", "true",  "\"\"suf"};
// Pieces of format-string source text. The unicode escapes include ones
// that decode to a quote, a backslash, a carriage return and the braces.
constexpr std::string_view kText[] = {"a",       "hello ",     "é",         "🦀",     "\\n",     "\\\"",
                                      "\\\\",    "\\u{1F600}", "\\x41",     "\\t",      "\\0",     " ",
                                      "#",       "\"",         "\\u{7FFF}", "\\\n   x", "'",       "\\'",
                                      "\\u{22}", "\\u{5c}",    "\\u{d}",    "\\u{7b}",  "\\u{7d}", "\\u{1_F6_00}"};
constexpr std::string_view kSelectors[] = {"",
                                           "",
                                           "0",
                                           "1",
                                           "2",
                                           "007",
                                           "a",
                                           "x",
                                           "width",
                                           "é",
                                           "_",
                                           " x",
                                           "r#x",
                                           "a{b",
                                           "1a",
                                           "18446744073709551616",
                                           "18446744073709551615",
                                           "N"};
constexpr std::string_view kSpecs[] = {"",   "?",  "#?", "#",  "x",  "X",   "b",  "#x", "x#?", "##",
                                       "??", "xx", ">5", "08", ".2", "b:c", "X?", "?x", "e",   "#b?"};

// Sizes stay small: an execution costs in proportion to the input, and the
// fuzzer's time is better spent on many different shapes than on a few huge
// ones. Depth and width far beyond these (100,000 levels, 10,000 arguments)
// are the unit and end-to-end tests' business.
constexpr std::size_t kMaxNesting = 48;
constexpr std::size_t kMaxArguments = 64;

class Gen {
public:
    explicit Gen(Choices& c) : c_(c) {}

    // Whether the next tree gets the call site rather than a span of its own.
    bool call_site() { return c_.pick(8) == 0; }

    Node ident(std::string_view name) {
        Node n;
        n.kind = tt::Kind::Ident;
        n.raw = name.starts_with("r#");
        n.text = std::string(n.raw ? name.substr(2) : name);
        n.call_site = call_site();
        return n;
    }
    Node punct(char ch, Spacing spacing = Spacing::Alone) {
        Node n;
        n.kind = tt::Kind::Punct;
        n.ch = ch;
        n.spacing = spacing;
        n.call_site = call_site();
        return n;
    }
    Node group(Delimiter d, Trees trees) {
        Node n;
        n.kind = tt::Kind::Group;
        n.delimiter = d;
        n.trees = std::move(trees);
        n.call_site = call_site();
        return n;
    }
    Node literal_token(std::string text) {
        Node n;
        n.kind = tt::Kind::Literal;
        n.text = std::move(text);
        n.call_site = call_site();
        return n;
    }
    // A literal token; text that is not one becomes an identifier instead.
    Node literal(std::string text) {
        if (!lexer::is_literal(test::str(text))) {
            return ident("u128");
        }
        return literal_token(std::move(text));
    }

    void path_sep(Trees& out) {
        out.push_back(punct(':', Spacing::Joint));
        out.push_back(punct(':'));
    }

    // An expression of a few tokens; deep nesting only on request.
    Trees expr(int depth) {
        Trees out;
        const std::size_t kind = depth > 5 ? c_.pick(2) : c_.pick(16);
        switch (kind) {
            case 0:
                out.push_back(ident(kNames[c_.pick(std::size(kNames))]));
                break;
            case 1: {
                const std::string_view lit = kLiterals[c_.pick(std::size(kLiterals))];
                if (lit == "u128::MAX") {
                    out.push_back(ident("u128"));
                    path_sep(out);
                    out.push_back(ident("MAX"));
                } else if (lit == "true") {
                    out.push_back(ident("true"));
                } else if (lit == "-") {
                    out.push_back(punct('-'));
                    out.push_back(literal("7i64"));
                } else {
                    out.push_back(literal(std::string(lit)));
                }
                break;
            }
            case 2: {
                out = expr(depth + 1);
                static constexpr std::string_view ops[] = {"+", "-", "*", "==", "&&", "<<", "|", "%", "..="};
                const std::string_view op = ops[c_.pick(std::size(ops))];
                for (std::size_t i = 0; i < op.size(); ++i) {
                    out.push_back(punct(op[i], i + 1 < op.size() ? Spacing::Joint : Spacing::Alone));
                }
                Trees rhs = expr(depth + 1);
                out.insert(out.end(), rhs.begin(), rhs.end());
                break;
            }
            case 3: {
                out.push_back(ident(kNames[c_.pick(std::size(kNames))]));
                Trees args = expr(depth + 1);
                if (c_.pick(2) == 0) {
                    args.push_back(punct(','));
                    Trees more = expr(depth + 1);
                    args.insert(args.end(), more.begin(), more.end());
                }
                out.push_back(group(Delimiter::Parenthesis, std::move(args)));
                break;
            }
            case 4:
                out.push_back(group(Delimiter::Parenthesis, expr(depth + 1)));
                break;
            case 5:
                out.push_back(group(Delimiter::None, expr(depth + 1)));
                break;
            case 6:
                out.push_back(group(Delimiter::Brace, expr(depth + 1)));
                break;
            case 7:
                out.push_back(punct('&'));
                if (c_.pick(2) == 0) {
                    out.push_back(punct('\'', Spacing::Joint));
                    out.push_back(ident("static"));
                }
                {
                    Trees e = expr(depth + 1);
                    out.insert(out.end(), e.begin(), e.end());
                }
                break;
            case 8:
                out.push_back(ident(kNames[c_.pick(std::size(kNames))]));
                out.push_back(punct('.'));
                out.push_back(ident("len"));
                break;
            case 9: {
                // Nesting: groups around one token.
                const std::size_t n = c_.pick(kMaxNesting);
                const Delimiter d = c_.pick(2) == 0 ? Delimiter::None : Delimiter::Parenthesis;
                Trees inner{ident("x")};
                for (std::size_t i = 0; i < n; ++i) {
                    Trees wrap;
                    wrap.push_back(group(d, std::move(inner)));
                    inner = std::move(wrap);
                }
                out = std::move(inner);
                break;
            }
            case 10:
                out.push_back(ident("a"));
                path_sep(out);
                out.push_back(ident("b"));
                break;
            case 11:
                out.push_back(group(Delimiter::Bracket, expr(depth + 1)));
                break;
            case 12:
                out.push_back(punct('|'));
                out.push_back(ident("f"));
                out.push_back(punct('|'));
                {
                    Trees e = expr(depth + 1);
                    out.insert(out.end(), e.begin(), e.end());
                }
                break;
            case 13:
                out.push_back(punct('#'));
                out.push_back(group(Delimiter::Bracket, Trees{ident("x")}));
                break;
            case 14:
                out.push_back(punct('$'));
                out.push_back(ident("crate"));
                break;
            default:
                break;  // empty
        }
        return out;
    }

    // The source text between the quotes of a format string.
    std::string format_text(std::size_t args, bool raw, int hashes) {
        std::string s;
        const std::size_t pieces = c_.pick(10);
        for (std::size_t i = 0; i < pieces; ++i) {
            switch (c_.pick(10)) {
                case 0:
                case 1: {
                    const std::string_view t = kText[c_.pick(std::size(kText))];
                    if ((t.find('\\') != std::string_view::npos && raw && c_.pick(2) == 0) ||
                        (t == "\"" && (!raw || hashes == 0)) || (t == "#" && hashes > 0)) {
                        s += "z";
                    } else {
                        s += t;
                    }
                    break;
                }
                case 2:
                    s += "{{";
                    break;
                case 3:
                    s += "}}";
                    break;
                case 4:
                    s += c_.pick(4) == 0 ? "}" : "{";
                    break;
                default: {
                    s += '{';
                    const std::size_t sel = c_.pick(std::size(kSelectors) + 3);
                    if (sel < std::size(kSelectors)) {
                        s += kSelectors[sel];
                    } else {
                        s += std::to_string(args == 0 ? 0 : c_.pick(args + 1));
                    }
                    if (c_.pick(3) != 0) {
                        s += ':';
                        s += kSpecs[c_.pick(std::size(kSpecs))];
                    }
                    s += '}';
                    break;
                }
            }
        }
        return s;
    }

    // A format-string literal of any literal form, mostly string ones.
    Node format_literal(std::size_t args) {
        const std::size_t form = c_.pick(16);
        if (form < 8) {
            std::string text = "\"" + format_text(args, false, 0) + "\"";
            return literal_or_plain(std::move(text));
        }
        if (form < 11) {
            const int hashes = static_cast<int>(c_.pick(4));
            const std::string h(static_cast<std::size_t>(hashes), '#');
            return literal_or_plain("r" + h + "\"" + format_text(args, true, hashes) + "\"" + h);
        }
        static constexpr std::string_view others[] = {"b\"{}\"", "c\"{}\"",      "b'a'",  "1",         "7",
                                                      "1.5",     "\"{}\"suffix", "'c'",   "br\"{}\"",  "0u8",
                                                      "'\"'",    "'{'",          "'\\''", "'\\u{22}'", "'\\\\'"};
        return literal_or_plain(std::string(others[c_.pick(std::size(others))]));
    }

    Node literal_or_plain(std::string text) {
        if (!lexer::is_literal(test::str(text))) {
            text = "\"{}\"";
        }
        return literal_token(std::move(text));
    }

    // One format-string item: a literal, `concat!(…)`, an invisible group,
    // or something that is neither.
    Trees fmt_item(std::size_t args, int depth) {
        Trees out;
        const std::size_t kind = depth > 4 ? 0 : c_.pick(12);
        switch (kind) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
                out.push_back(format_literal(args));
                break;
            case 5:
            case 6: {
                out.push_back(ident("concat"));
                if (c_.pick(8) != 0) {
                    out.push_back(punct('!'));
                }
                Trees inner;
                const std::size_t n = c_.pick(4);
                for (std::size_t i = 0; i < n; ++i) {
                    Trees item = fmt_item(args, depth + 1);
                    inner.insert(inner.end(), item.begin(), item.end());
                    if (i + 1 < n || c_.pick(3) == 0) {
                        inner.push_back(punct(c_.pick(12) == 0 ? ';' : ','));
                    }
                }
                out.push_back(group(c_.pick(10) == 0 ? Delimiter::Bracket : Delimiter::Parenthesis, std::move(inner)));
                break;
            }
            case 7: {
                Trees inner = fmt_item(args, depth + 1);
                if (c_.pick(3) == 0) {
                    inner.push_back(literal("\"ignored\""));
                }
                out.push_back(group(Delimiter::None, std::move(inner)));
                break;
            }
            case 8: {
                // `concat!` nested deeply, a literal in the innermost one.
                const std::size_t n = c_.pick(kMaxNesting);
                Trees inner{format_literal(args)};
                for (std::size_t i = 0; i < n; ++i) {
                    Trees wrap{ident("concat"), punct('!'), group(Delimiter::Parenthesis, std::move(inner))};
                    inner = std::move(wrap);
                }
                out = std::move(inner);
                break;
            }
            case 9: {
                const std::size_t n = c_.pick(kMaxNesting);
                Trees inner{format_literal(args)};
                for (std::size_t i = 0; i < n; ++i) {
                    Trees wrap;
                    wrap.push_back(group(Delimiter::None, std::move(inner)));
                    inner = std::move(wrap);
                }
                out = std::move(inner);
                break;
            }
            default:
                out = expr(3);
                break;
        }
        return out;
    }

    // One argument as the runtime's macros forward it, or malformed.
    Trees argument(std::size_t index) {
        Trees out;
        Trees value = expr(0);
        switch (c_.pick(12)) {
            case 0:
            case 1:
            case 2:
                out.push_back(group(Delimiter::Parenthesis, Trees{group(Delimiter::Parenthesis, std::move(value))}));
                break;
            case 3:
            case 4: {
                Trees named{ident(kNames[(index + c_.pick(4)) % std::size(kNames)]), punct('=')};
                named.push_back(group(Delimiter::Parenthesis, std::move(value)));
                if (c_.pick(8) == 0) {
                    named.push_back(group(Delimiter::Parenthesis, Trees{ident("ignored")}));
                }
                out.push_back(group(Delimiter::Parenthesis, std::move(named)));
                break;
            }
            case 5:
            case 6: {
                Trees fmt;
                if (c_.pick(3) == 0) {
                    fmt.push_back(ident(kNames[c_.pick(std::size(kNames))]));
                    fmt.push_back(punct('='));
                }
                fmt.push_back(punct('|'));
                fmt.push_back(ident("f"));
                if (c_.pick(10) != 0) {
                    fmt.push_back(punct('|'));
                }
                fmt.insert(fmt.end(), value.begin(), value.end());
                out.push_back(group(Delimiter::Parenthesis, std::move(fmt)));
                break;
            }
            case 7:
                out.push_back(group(Delimiter::Parenthesis, std::move(value)));
                break;
            case 8:
                out.push_back(group(Delimiter::None, Trees{group(Delimiter::Parenthesis, std::move(value))}));
                break;
            case 9: {
                // `=` as the second token of odd shapes.
                Trees odd = expr(4);
                odd.push_back(punct('='));
                odd.push_back(punct('='));
                odd.insert(odd.end(), value.begin(), value.end());
                out.push_back(group(c_.pick(2) == 0 ? Delimiter::Brace : Delimiter::Parenthesis, std::move(odd)));
                break;
            }
            case 10:
                out = std::move(value);  // not wrapped at all
                break;
            default:
                out.push_back(group(Delimiter::Bracket, std::move(value)));
                break;
        }
        return out;
    }

    // `(operand)` in front of the format string, for the conditional and
    // writer macros and as the anchor of `respan_to`.
    Trees leading() {
        Trees out;
        switch (c_.pick(8)) {
            case 0:
                break;
            case 1:
                out.push_back(group(Delimiter::Bracket, expr(0)));
                break;
            case 2:
                out.push_back(group(Delimiter::Parenthesis, Trees{group(Delimiter::None, expr(0))}));
                break;
            default:
                out.push_back(group(Delimiter::Parenthesis, expr(0)));
                break;
        }
        if (c_.pick(10) == 0) {
            out.push_back(punct(','));
        }
        return out;
    }

    // `(format string), arguments`.
    Trees format_and_args() {
        Trees out;
        const std::size_t args = c_.pick(12) == 0 ? c_.pick(kMaxArguments) : c_.pick(6);
        Trees fmt = fmt_item(args, 0);
        if (c_.pick(10) == 0) {
            fmt.push_back(literal("\"second\""));
        }
        switch (c_.pick(12)) {
            case 0:
                out = std::move(fmt);  // not in a group
                break;
            case 1:
                out.push_back(group(Delimiter::Brace, std::move(fmt)));
                break;
            default:
                out.push_back(group(Delimiter::Parenthesis, std::move(fmt)));
                break;
        }
        for (std::size_t i = 0; i < args; ++i) {
            const std::size_t sep = c_.pick(24);
            if (sep == 0) {
                out.push_back(punct(';'));
            } else if (sep != 1) {
                out.push_back(punct(','));
            }
            Trees arg = argument(i);
            out.insert(out.end(), arg.begin(), arg.end());
        }
        if (c_.pick(3) == 0) {
            out.push_back(punct(','));
        }
        return out;
    }

private:
    Choices& c_;
};

// The trees on a tape of `arena`, numbered as the compiler side numbers an
// input: token i has the span handle 2 + i (unless it took the call site).
// Texts are copied into the arena. Returns the whole tape as a stream.
TokenStream to_tape(Arena& arena, const Trees& top) {
    tt::TapeBuilder b(arena);
    struct Frame {
        const Trees* trees;
        std::size_t next;
    };
    std::vector<Frame> stack{{&top, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.trees->size()) {
            stack.pop_back();
            if (!stack.empty()) {
                b.close();
            }
            continue;
        }
        const Node& n = (*f.trees)[f.next++];
        const tt::Span span = n.call_site ? tt::Span::call_site() : tt::Span::host(2 + b.tape().tokens.size());
        switch (n.kind) {
            case tt::Kind::Group:
                b.open(n.delimiter, span);
                stack.push_back({&n.trees, 0});  // `f` is not used after this
                break;
            case tt::Kind::Ident:
                b.ident(arena.copy(test::str(n.text)), n.raw, span);
                break;
            case tt::Kind::Punct:
                b.punct(n.ch, n.spacing, span);
                break;
            case tt::Kind::Literal:
                b.literal(arena.copy(test::str(n.text)), span);
                break;
        }
    }
    tt::Tape* tape = make<tt::Tape>(arena);
    *tape = b.tape();
    return TokenStream(*tape);
}

std::string text(Arena& arena, TokenStream s) {
    return test::to_string(arena, s);
}

bool has_compile_error(TokenStream s) {
    return fuzz::names(s, "compile_error");
}

void check_error(test::Host& host, const Error& error) {
    if (error.count() == 0) {
        fuzz::fail("Error without messages");
    }
    for (const CompileError* m = error.first(); m != nullptr; m = m->next) {
        if (m->basic.msg.empty()) {
            fuzz::fail("Error with an empty message");
        }
    }
    builder::Writer w(host.arena());
    codegen::write_compile_errors(w, error);
    std::string bad;
    const TokenStream tokens = test::read_answer(host, w, {}, &bad);
    if (!bad.empty() || tokens.size() != error.count()) {
        fuzz::fail("compile-error tokens do not match the messages", bad);
    }
}

// Whether the argument parser of `id` rejects `input`; checks its Error.
template <class Record>
bool rejects(test::Host& host, TokenStream input) {
    Result<Record> parsed = parse_input<Record>(host.arena(), input);
    if (!parsed) {
        check_error(host, parsed.error());
        return true;
    }
    return false;
}

bool parse_rejects(test::Host& host, MacroId id, TokenStream input) {
    switch (id) {
#define QUILLET_MACRO(cpp_id, name, answer_ratio, reads_texts, Record, expansion, fallback) \
    case MacroId::cpp_id:                                                                   \
        return rejects<Record>(host, input);
#define QUILLET_ABORTING_MACRO(cpp_id, name, answer_ratio, reads_texts, expansion) \
    case MacroId::cpp_id:                                                          \
        return false;
#include "macros/macros.def"
    }
    return false;
}

// What the call of `id` on `input` answers through the host boundary, the
// input written as the compiler side writes it (a copy holds no spare
// capacity, so ASan sees a read past the end): its status and its bytes.
struct BoundaryAnswer {
    std::uint32_t status;
    std::string bytes;
};

BoundaryAnswer through_boundary(test::Host& host, MacroId id, TokenStream input, std::uint32_t span_count) {
    builder::Writer encoder(host.arena());
    encoder.stream(input);
    const std::vector<std::uint8_t> wire(encoder.data(), encoder.data() + encoder.size());
    entry::Expansion out{};
    quillet_expand(&host.host(), id, wire.data(), wire.size(), span_count, &out);
    BoundaryAnswer answer{out.status, std::string(reinterpret_cast<const char*>(out.data), out.len)};
    quillet_free_expansion(&host.host(), &out);
    return answer;
}

// A macro that reads no texts gets its input from the compiler side with
// no identifier or literal texts: its answer (or its abort) must be the
// very bytes it gives for the input with them. Only an input whose every
// token carries its own handle is sent so (as the compiler side numbers
// its tokens).
void same_answer_without_texts(test::Host& host, MacroId id, TokenStream input, entry::Status status,
                               std::string_view answer) {
    Arena& arena = host.arena();
    tt::Tape* bare = make<tt::Tape>(arena);
    for (const tt::Token& t : input.tape()->tokens) {
        tt::Token token = t;
        if (token.span.handle() != bare->tokens.size() + tt::kFirstInputHandle) {
            return;
        }
        if (token.kind == tt::Kind::Ident || token.kind == tt::Kind::Literal) {
            token.attr = 0;
            token.len = 0;
        }
        bare->tokens.push(arena, token);
    }
    const BoundaryAnswer got =
        through_boundary(host, id, tt::TokenStream(*bare), tt::kFirstInputHandle + bare->tokens.size());
    if (got.status != static_cast<std::uint32_t>(status) || got.bytes != answer) {
        fuzz::fail("the text-less input's answer differs from the answer with texts", got.bytes);
    }
}

void run_entry(test::Host& host, MacroId id, TokenStream input) {
    Arena& arena = host.arena();
    const std::uint32_t span_count = 2 + input.tape()->tokens.size();
    const wire::InputTrees trees{input.tape(), 2};

    builder::Writer direct(arena, trees);
    Str abort;
    const bool answered = run_macro(id, input, direct, abort);
    const bool parse_error = parse_rejects(host, id, input);

    // The same call through the host boundary.
    const BoundaryAnswer out = through_boundary(host, id, input, span_count);
    const std::string_view out_bytes(out.bytes);
    const std::string_view direct_bytes(reinterpret_cast<const char*>(direct.data()), direct.size());
    if (!kMacroReadsTexts[static_cast<std::uint32_t>(id)]) {
        same_answer_without_texts(host, id, input, answered ? entry::Status::Ok : entry::Status::Abort,
                                  answered ? direct_bytes : test::view(abort));
    }

    if (!answered) {
        if (!kMacroAborts[static_cast<std::uint32_t>(id)] || abort.empty()) {
            fuzz::fail("unexpected or empty abort", test::view(abort));
        }
        if (out.status != static_cast<std::uint32_t>(entry::Status::Abort) || out_bytes != test::view(abort)) {
            fuzz::fail("boundary disagrees on the abort");
        }
        return;
    }
    // The direct answer, read as the compiler side reads it.
    const auto answer = fuzz::read_answer(arena, direct_bytes, span_count, trees);
    if (!answer) {
        fuzz::fail("direct answer does not decode", answer.error);
    }
    fuzz::check_answer(arena, answer.stream);
    if (id == MacroId::RespanTo) {
        if (answer.stream.size() + 1 != input.size()) {
            fuzz::fail("respan_to changed the number of trees");
        }
    } else if (parse_error && !has_compile_error(answer.stream)) {
        fuzz::fail("parse error but no compile_error in the answer", text(arena, answer.stream));
    }
    if (out.status != static_cast<std::uint32_t>(entry::Status::Ok)) {
        fuzz::fail("boundary failed where the direct call answered", out_bytes);
    }
    // Both calls number the input alike, so they name the same input trees
    // and write the same records.
    const bool same_bytes = out_bytes == direct_bytes;
    const auto decoded = fuzz::read_answer(arena, out_bytes, span_count, trees);
    if (!decoded) {
        fuzz::fail("boundary answer does not decode", decoded.error);
    }
    const std::string diff = fuzz::compare(arena, answer.stream, decoded.stream, true);
    if (!diff.empty()) {
        fuzz::fail("boundary answer differs from the direct one", diff);
    }
    if (!same_bytes) {
        fuzz::fail("boundary answer's records differ from the direct one's");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Choices choices(data, size);
    Gen gen(choices);
    const Trees lead = gen.leading();
    const Trees rest = gen.format_and_args();
    Trees with_lead = lead;
    with_lead.insert(with_lead.end(), rest.begin(), rest.end());

    test::Host host;
    // Each input on its own tape, numbered from 2 as the compiler side
    // numbers the input of one call.
    const TokenStream plain = to_tape(host.arena(), rest);
    const TokenStream led = to_tape(host.arena(), with_lead);
    if (!fuzz::plausible(host.arena(), led)) {
        fuzz::fail("generator built an implausible input", text(host.arena(), led));
    }

    // Every macro on both inputs: each reads one of them as meant, and the
    // other tests its errors.
    for (std::uint32_t id = 0; id < kMacroCount; ++id) {
        run_entry(host, static_cast<MacroId>(id), plain);
        run_entry(host, static_cast<MacroId>(id), led);
    }
    return 0;
}
