// The seven entries on macro inputs that look like what the runtime's public
// macros forward: the fuzz bytes drive a generator that builds the input as
// trees (parenthesised arguments, `(name = (v))`, `(|f| e)`, format strings
// made of text, escapes, brace escapes and placeholders with selectors and
// flags, raw literals with hashes, `concat!` nesting, invisible groups,
// Unicode, the leading condition or writer operand), with now and then a
// token out of place, so parsing gets past the first check.
//
// Each entry runs on the input directly and through the host boundary, and
// every answer must be well-formed (see check.hpp), agree with the boundary's
// answer, and stand for an error exactly when the argument parser reports
// one; every reported Error has at least one non-empty message.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "answer.hpp"
#include "bridge/wire.hpp"
#include "check.hpp"
#include "format_args.hpp"
#include "lib.hpp"
#include "parse_utils.hpp"
#include "shared_arg_parsing.hpp"

using namespace quillet;
using tt::Delimiter;
using tt::Group;
using tt::Ident;
using tt::Literal;
using tt::Punct;
using tt::Spacing;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

namespace {

using Trees = std::vector<TokenTree>;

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

    std::uint32_t span_count() const { return next_handle_; }

    Span span() { return c_.pick(8) == 0 ? Span::call_site() : Span::host(next_handle_++); }

    TokenTree ident(std::string_view name) {
        if (name.starts_with("r#")) {
            return Ident::new_raw(std::string(name.substr(2)), span());
        }
        return Ident(std::string(name), span());
    }
    TokenTree punct(char ch, Spacing spacing = Spacing::Alone) { return Punct(ch, spacing, span()); }
    TokenTree group(Delimiter d, Trees trees) { return Group(d, TokenStream(std::move(trees)), span()); }
    // A literal token; text that is not one becomes an identifier instead.
    TokenTree literal(std::string text) {
        if (!lexer::is_literal(text)) {
            return ident("u128");
        }
        return Literal(std::move(text), span());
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
    TokenTree format_literal(std::size_t args) {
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

    TokenTree literal_or_plain(std::string text) {
        if (!lexer::is_literal(text)) {
            text = "\"{}\"";
        }
        return Literal(std::move(text), span());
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
    std::uint32_t next_handle_ = 2;
};

bool has_compile_error(const TokenStream& s) {
    return fuzz::names(s, "compile_error");
}

void check_error(const Error& error) {
    if (error.messages().empty()) {
        fuzz::fail("Error without messages");
    }
    for (const CompileError& m : error.messages()) {
        if (m.basic.msg.empty()) {
            fuzz::fail("Error with an empty message");
        }
    }
    if (error.to_compile_error().size() != error.messages().size()) {
        fuzz::fail("compile-error tokens do not match the messages");
    }
}

// Whether the argument parser of `id` rejects `input`; checks its Error.
template <class Record>
bool rejects(const TokenStream& input) {
    Result<Record> parsed = parse_token_stream_1<Record>(input);
    if (!parsed) {
        check_error(parsed.error());
        return true;
    }
    return false;
}

bool parse_rejects(MacroId id, const TokenStream& input) {
    switch (id) {
        case MacroId::ConcatcpImpl:
            return rejects<ExprArgs>(input);
        case MacroId::FormatcpImpl:
        case MacroId::FormatcImpl:
            return rejects<FormatArgs>(input);
        case MacroId::FormatcIfImpl:
        case MacroId::FormatcpIfImpl:
            return rejects<FormatIfArgs>(input);
        case MacroId::WritecImpl:
            return rejects<WriteArgs>(input);
        case MacroId::RespanTo:
            break;
    }
    return false;
}

void run_entry(MacroId id, const TokenStream& input, std::uint32_t span_count) {
    auto direct = run_macro(id, input);
    const bool parse_error = parse_rejects(id, input);

    // The same call through the host boundary.
    // A copy holds no spare capacity, so ASan sees a read past the end.
    const std::vector<std::uint8_t> encoded = bridge::encode(input);
    const std::vector<std::uint8_t> wire(encoded.begin(), encoded.end());
    bridge::QuilletExpansion out{};
    quillet_bridge_expand(static_cast<std::uint32_t>(id), wire.data(), wire.size(), span_count, &out);

    if (const auto* abort = std::get_if<Abort>(&direct)) {
        if (id != MacroId::RespanTo || abort->message.empty()) {
            fuzz::fail("unexpected or empty abort", abort->message);
        }
        if (out.status != static_cast<std::uint32_t>(bridge::Status::Abort) ||
            std::string_view(reinterpret_cast<const char*>(out.data), out.len) != abort->message) {
            fuzz::fail("boundary disagrees on the abort");
        }
        quillet_bridge_free(&out);
        return;
    }
    const TokenStream& answer = std::get<TokenStream>(direct);
    fuzz::check_answer(answer);
    if (id == MacroId::RespanTo) {
        if (answer.size() + 1 != input.size()) {
            fuzz::fail("respan_to changed the number of trees");
        }
    } else if (parse_error && !has_compile_error(answer)) {
        fuzz::fail("parse error but no compile_error in the answer", answer.to_string());
    }
    if (out.status != static_cast<std::uint32_t>(bridge::Status::Ok)) {
        fuzz::fail("boundary failed where the direct call answered",
                   std::string(reinterpret_cast<const char*>(out.data), out.len));
    }
    auto decoded = fuzz::read_answer(std::span<const std::uint8_t>(out.data, out.len), span_count, input);
    quillet_bridge_free(&out);
    if (const auto* e = std::get_if<std::string>(&decoded)) {
        fuzz::fail("boundary answer does not decode", *e);
    }
    const std::string diff = fuzz::compare(answer, std::get<TokenStream>(decoded), true);
    if (!diff.empty()) {
        fuzz::fail("boundary answer differs from the direct one", diff);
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
    const TokenStream plain{Trees(rest)};
    const TokenStream led{std::move(with_lead)};
    const std::uint32_t spans = gen.span_count();
    if (!fuzz::plausible(led)) {
        fuzz::fail("generator built an implausible input", led.to_string());
    }

    run_entry(MacroId::ConcatcpImpl, plain, spans);
    run_entry(MacroId::FormatcpImpl, plain, spans);
    run_entry(MacroId::FormatcImpl, plain, spans);
    run_entry(MacroId::FormatcIfImpl, led, spans);
    run_entry(MacroId::FormatcpIfImpl, led, spans);
    run_entry(MacroId::WritecImpl, led, spans);
    run_entry(MacroId::RespanTo, led, spans);
    return 0;
}
