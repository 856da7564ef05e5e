// Properties that every fuzz target checks on the streams it sees: printing
// a stream and lexing the text again gives the same trees, every literal is
// one the compiler accepts, and the trees are ones the compiler could have
// produced. A violated property prints what broke and aborts, so that the
// fuzzer (or the corpus replay) stops on the input that caused it.
//
// Streams are ranges of tapes; text made here (printed streams, lexed
// texts) lives in the Arena each function is given, normally the one of the
// target's test::Host for the current input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host.hpp"
#include "lexer/lexer.hpp"
#include "tt/tt.hpp"

namespace quillet::fuzz {

[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "PROPERTY VIOLATED: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Calls `f(tree)` for every tree of `stream` at every depth, in tape order
// (a group before its contents). A stream's nested trees lie inside its
// index range, so this is one loop.
template <class F>
void for_each_tree(tt::TokenStream stream, F&& f) {
    for (std::uint32_t i = stream.begin_index(); i < stream.end_index(); ++i) {
        f(tt::TokenTree(stream.tape(), i));
    }
}

// `text` lexed into a tape in `arena` (the text copied there first, so the
// tokens outlive the caller's string); nothing and `error` set when the
// text does not lex.
inline std::optional<tt::TokenStream> lex(Arena& arena, std::string_view text, lexer::LexError* error = nullptr) {
    const Str kept = arena.copy(test::str(text));
    tt::Tape* tape = make<tt::Tape>(arena);
    lexer::LexError e;
    if (!lexer::lex(arena, kept, tt::kFirstInputHandle, *tape, nullptr, e)) {
        if (error != nullptr) {
            *error = e;
        }
        return std::nullopt;
    }
    return tt::TokenStream(*tape);
}

// An identifier as written: `r#type`, `x`.
inline std::string ident_text(tt::TokenTree t) {
    return (t.is_raw() ? "r#" : "") + std::string(test::view(t.text()));
}

// The trees of `stream` with invisible groups opened in place: they print
// without delimiters, so a stream lexed back from the text cannot have them.
// `edge_after`, when given, marks the trees that an invisible group's start
// or end follows: the printer spaces such a pair as a group and a tree, not
// as the two trees, so their spacing is not the one the text shows.
inline std::vector<tt::TokenTree> flatten(tt::TokenStream stream, std::vector<bool>* edge_after = nullptr) {
    std::vector<tt::TokenTree> out;
    std::vector<bool> edges;
    struct Frame {
        std::uint32_t at;
        std::uint32_t end;
    };
    const tt::Tape* tape = stream.tape();
    std::vector<Frame> stack{{stream.begin_index(), stream.end_index()}};
    auto mark = [&] {
        if (!edges.empty()) {
            edges.back() = true;
        }
    };
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.at == f.end) {
            stack.pop_back();
            if (!stack.empty()) {
                mark();
            }
            continue;
        }
        const tt::TokenTree t(tape, f.at);
        f.at = t.end();
        if (t.is_group(tt::Delimiter::None)) {
            mark();
            stack.push_back({t.index() + 1, t.end()});
        } else {
            out.push_back(t);
            edges.push_back(false);
        }
    }
    if (edge_after != nullptr) {
        *edge_after = std::move(edges);
    }
    return out;
}

// Spacing as text can show it: Joint survives printing only in front of
// another punctuation character, or as the `'` of a lifetime.
inline tt::Spacing visible_spacing(const std::vector<tt::TokenTree>& v, std::size_t i) {
    const tt::TokenTree p = v[i];
    if (p.spacing() == tt::Spacing::Alone || i + 1 == v.size()) {
        return tt::Spacing::Alone;
    }
    const tt::TokenTree next = v[i + 1];
    if (next.is_punct() || (p.as_char() == '\'' && next.is_ident())) {
        return tt::Spacing::Joint;
    }
    return tt::Spacing::Alone;
}

// Compares two streams tree by tree, ignoring spans. With `exact` the
// spacing must match as stored and invisible groups must match too;
// otherwise both sides are taken as their printed text would show them.
// Returns a description of the first difference, or an empty string.
inline std::string compare(Arena& arena, tt::TokenStream a, tt::TokenStream b, bool exact) {
    struct Level {
        std::vector<tt::TokenTree> a, b;
        std::vector<bool> edge;  // of `a`
        std::size_t i = 0;
    };
    auto level = [exact](tt::TokenStream s, std::vector<bool>* edge = nullptr) {
        if (!exact) {
            return flatten(s, edge);
        }
        std::vector<tt::TokenTree> v;
        for (const tt::TokenTree t : s) {
            v.push_back(t);
        }
        return v;
    };
    std::vector<Level> stack;
    {
        Level top;
        top.a = level(a, &top.edge);
        top.b = level(b);
        stack.push_back(std::move(top));
    }
    while (!stack.empty()) {
        Level& l = stack.back();
        if (l.i == l.a.size() || l.i == l.b.size()) {
            if (l.a.size() != l.b.size()) {
                return "different tree counts: " + std::to_string(l.a.size()) + " vs " + std::to_string(l.b.size());
            }
            stack.pop_back();
            continue;
        }
        const std::size_t i = l.i++;
        const tt::TokenTree x = l.a[i];
        const tt::TokenTree y = l.b[i];
        auto where = [&] { return " at `" + test::to_string(arena, x) + "` vs `" + test::to_string(arena, y) + "`"; };
        if (x.is_group()) {
            if (!y.is_group() || y.delimiter() != x.delimiter()) {
                return "group differs" + where();
            }
            Level inner;
            inner.a = level(x.stream(), &inner.edge);
            inner.b = level(y.stream());
            stack.push_back(std::move(inner));  // `l` is not used after this
        } else if (x.is_ident()) {
            if (!y.is_ident() || !(y.text() == x.text()) || y.is_raw() != x.is_raw()) {
                return "ident differs" + where();
            }
        } else if (x.is_punct()) {
            if (!y.is_punct() || y.as_char() != x.as_char()) {
                return "punct differs" + where();
            }
            const tt::Spacing sp = exact ? x.spacing() : visible_spacing(l.a, i);
            const tt::Spacing sq = exact ? y.spacing() : visible_spacing(l.b, i);
            const bool at_edge = !exact && i < l.edge.size() && l.edge[i];
            if (sp != sq && !at_edge) {
                const auto next = [&](const std::vector<tt::TokenTree>& v) {
                    return i + 1 < v.size() ? "` before `" + test::to_string(arena, v[i + 1]) + "`"
                                            : std::string("` at the end");
                };
                return std::string("spacing differs: `") + x.as_char() +
                       (sp == tt::Spacing::Joint ? "` Joint" : "` Alone") + next(l.a) + " vs " +
                       (sq == tt::Spacing::Joint ? "Joint" : "Alone") + next(l.b);
            }
        } else {
            if (!y.is_literal() || !(y.text() == x.text())) {
                return "literal differs" + where();
            }
        }
    }
    return {};
}

// Whether any identifier of `stream`, at any depth, is `name` (raw or not).
inline bool names(tt::TokenStream stream, std::string_view name) {
    bool found = false;
    for_each_tree(stream, [&](tt::TokenTree t) { found = found || (t.is_ident() && test::view(t.text()) == name); });
    return found;
}

// Whether the identifier `ident` (raw or not) lexes back as exactly that
// one identifier.
inline bool valid_ident(Arena& arena, tt::TokenTree ident) {
    const auto s = lex(arena, ident_text(ident));
    return s && s->size() == 1 && s->first().is_ident() && s->first().text() == ident.text() &&
           s->first().is_raw() == ident.is_raw();
}

// A number literal followed by `.`, where the printed text reads back
// otherwise. The printer, like the compiler's, writes no space between a
// non-punctuation token and `.` (`x.y`, `tup.0`), so `0` `.` prints as `0.`,
// which reads back as a float in `0.5`, `0.!`, `0. +` or `0.(`, and `1.`
// `.` `.` as `1...`. Only `1.x` and `1..` read back as written (`1.` `.` never). Such trees
// are skipped by the round-trip checks.
inline bool int_then_dot(tt::TokenStream stream) {
    bool found = false;
    std::vector<tt::TokenStream> work{stream};
    while (!found && !work.empty()) {
        const auto v = flatten(work.back());
        work.pop_back();
        for (std::size_t i = 0; !found && i < v.size(); ++i) {
            if (v[i].is_group()) {
                work.push_back(v[i].stream());
                continue;
            }
            if (!v[i].is_literal() || i + 1 == v.size() || !v[i + 1].is_punct('.')) {
                continue;
            }
            const std::string_view t = test::view(v[i].text());
            if (t.empty() || t[0] < '0' || t[0] > '9') {
                continue;
            }
            const tt::TokenTree* after = i + 2 < v.size() ? &v[i + 2] : nullptr;
            const bool range =
                v[i + 1].spacing() == tt::Spacing::Joint && after != nullptr && after->is_punct('.') && t.back() != '.';
            const bool field = after != nullptr && after->is_ident() && t.back() != '.';
            found = !range && !field;
        }
    }
    return found;
}

// Trees the compiler could hand to a macro: valid identifiers and literals,
// Joint only in front of punctuation (or as a lifetime's `'`), no `//` or
// `/*` that text would read as a comment, and `'` only as a lifetime.
inline bool plausible(Arena& arena, tt::TokenStream stream) {
    bool ok = !int_then_dot(stream);
    std::vector<tt::TokenStream> work{stream};
    while (ok && !work.empty()) {
        const tt::TokenStream s = work.back();
        work.pop_back();
        const auto v = flatten(s);
        for (std::size_t i = 0; ok && i < v.size(); ++i) {
            const tt::TokenTree t = v[i];
            if (t.is_group()) {
                work.push_back(t.stream());
            } else if (t.is_ident()) {
                ok = valid_ident(arena, t);
            } else if (t.is_literal()) {
                ok = lexer::is_literal(t.text());
            } else {
                const tt::TokenTree* next = i + 1 < v.size() ? &v[i + 1] : nullptr;
                if (t.as_char() == '\'') {
                    ok = t.spacing() == tt::Spacing::Joint && next != nullptr && next->is_ident();
                } else if (t.spacing() == tt::Spacing::Joint) {
                    ok = next != nullptr && next->is_punct() &&
                         !(t.as_char() == '/' && (next->as_char() == '/' || next->as_char() == '*'));
                }
            }
        }
    }
    return ok;
}

// What a macro hands back must read the same after printing, hold only
// literals the compiler accepts, and (when it reports no error) never name
// the stand-in identifier of a missing argument (unless the input itself
// names it, as an identifier or a captured `{__dummy__}`).
inline void check_answer(Arena& arena, tt::TokenStream answer, bool input_names_dummy = false) {
    const std::string text = test::to_string(arena, answer);
    lexer::LexError e;
    const auto relexed = lex(arena, text, &e);
    if (!relexed) {
        fail("printed answer does not lex",
             std::string(test::view(e.message)) + " at byte " + std::to_string(e.pos) + " of:\n" + text);
    }
    const std::string diff = compare(arena, answer, *relexed, false);
    if (!diff.empty() && !int_then_dot(answer)) {
        fail("printed answer lexes to other trees", diff + "\nin:\n" + text);
    }
    for_each_tree(answer, [&](tt::TokenTree t) {
        if (t.is_literal() && !lexer::is_literal(t.text())) {
            fail("answer holds an invalid literal", test::view(t.text()));
        }
    });
    if (!input_names_dummy && !names(answer, "compile_error") && names(answer, "__dummy__")) {
        fail("successful answer names __dummy__", text);
    }
}

}  // namespace quillet::fuzz
