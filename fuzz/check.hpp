// Properties that every fuzz target checks on the streams it sees: printing
// a stream and lexing the text again gives the same trees, every literal is
// one the compiler accepts, and the trees are ones the compiler could have
// produced. A violated property prints what broke and aborts, so that the
// fuzzer (or the corpus replay) stops on the input that caused it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lexer/lexer.hpp"
#include "tt/token.hpp"

namespace quillet::fuzz {

[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "PROPERTY VIOLATED: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// The trees of `stream` with invisible groups opened in place: they print
// without delimiters, so a stream lexed back from the text cannot have them.
// `edge_after`, when given, marks the trees that an invisible group's start
// or end follows: the printer spaces such a pair as a group and a tree, not
// as the two trees, so their spacing is not the one the text shows.
inline std::vector<const tt::TokenTree*> flatten(const tt::TokenStream& stream,
                                                 std::vector<bool>* edge_after = nullptr) {
    std::vector<const tt::TokenTree*> out;
    std::vector<bool> edges;
    std::vector<std::pair<const tt::TokenStream*, std::size_t>> stack{{&stream, 0}};
    auto mark = [&] {
        if (!edges.empty()) {
            edges.back() = true;
        }
    };
    while (!stack.empty()) {
        auto& [s, i] = stack.back();
        if (i == s->size()) {
            stack.pop_back();
            if (!stack.empty()) {
                mark();
            }
            continue;
        }
        const tt::TokenTree& t = (*s)[i++];
        if (t.is_group(tt::Delimiter::None)) {
            mark();
            stack.emplace_back(&t.group()->stream(), 0);
        } else {
            out.push_back(&t);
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
inline tt::Spacing visible_spacing(const std::vector<const tt::TokenTree*>& v, std::size_t i) {
    const tt::Punct* p = v[i]->punct();
    if (p->spacing() == tt::Spacing::Alone || i + 1 == v.size()) {
        return tt::Spacing::Alone;
    }
    const tt::TokenTree& next = *v[i + 1];
    if (next.punct() != nullptr || (p->as_char() == '\'' && next.ident() != nullptr)) {
        return tt::Spacing::Joint;
    }
    return tt::Spacing::Alone;
}

// Compares two streams tree by tree, ignoring spans. With `exact` the
// spacing must match as stored and invisible groups must match too;
// otherwise both sides are taken as their printed text would show them.
// Returns a description of the first difference, or an empty string.
inline std::string compare(const tt::TokenStream& a, const tt::TokenStream& b, bool exact) {
    struct Level {
        std::vector<const tt::TokenTree*> a, b;
        std::vector<bool> edge;  // of `a`
        std::size_t i = 0;
    };
    auto level = [exact](const tt::TokenStream& s, std::vector<bool>* edge = nullptr) {
        if (!exact) {
            return flatten(s, edge);
        }
        std::vector<const tt::TokenTree*> v;
        for (const tt::TokenTree& t : s) {
            v.push_back(&t);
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
        const tt::TokenTree& x = *l.a[i];
        const tt::TokenTree& y = *l.b[i];
        auto where = [&] { return " at `" + x.to_string() + "` vs `" + y.to_string() + "`"; };
        if (const tt::Group* g = x.group()) {
            const tt::Group* h = y.group();
            if (h == nullptr || h->delimiter() != g->delimiter()) {
                return "group differs" + where();
            }
            Level inner;
            inner.a = level(g->stream(), &inner.edge);
            inner.b = level(h->stream());
            stack.push_back(std::move(inner));
        } else if (const tt::Ident* id = x.ident()) {
            const tt::Ident* jd = y.ident();
            if (jd == nullptr || jd->name() != id->name() || jd->is_raw() != id->is_raw()) {
                return "ident differs" + where();
            }
        } else if (const tt::Punct* p = x.punct()) {
            const tt::Punct* q = y.punct();
            if (q == nullptr || q->as_char() != p->as_char()) {
                return "punct differs" + where();
            }
            const tt::Spacing sp = exact ? p->spacing() : visible_spacing(l.a, i);
            const tt::Spacing sq = exact ? q->spacing() : visible_spacing(l.b, i);
            const bool at_edge = !exact && i < l.edge.size() && l.edge[i];
            if (sp != sq && !at_edge) {
                const auto next = [&](const std::vector<const tt::TokenTree*>& v) {
                    return i + 1 < v.size() ? "` before `" + v[i + 1]->to_string() + "`" : std::string("` at the end");
                };
                return std::string("spacing differs: `") + p->as_char() +
                       (sp == tt::Spacing::Joint ? "` Joint" : "` Alone") + next(l.a) + " vs " +
                       (sq == tt::Spacing::Joint ? "Joint" : "Alone") + next(l.b);
            }
        } else {
            const tt::Literal* m = y.literal();
            if (m == nullptr || m->to_string() != x.literal()->to_string()) {
                return "literal differs" + where();
            }
        }
    }
    return {};
}

using tt::for_each_tree;

inline bool names(const tt::TokenStream& stream, std::string_view name) {
    bool found = false;
    for_each_tree(
        stream, [&](const tt::TokenTree& t) { found = found || (t.ident() != nullptr && t.ident()->name() == name); });
    return found;
}

// Whether `name` (raw or not) lexes back as exactly that one identifier.
inline bool valid_ident(const tt::Ident& ident) {
    auto lexed = lexer::lex(ident.to_string());
    const auto* s = std::get_if<tt::TokenStream>(&lexed);
    return s != nullptr && s->size() == 1 && (*s)[0].ident() != nullptr && (*s)[0].ident()->name() == ident.name() &&
           (*s)[0].ident()->is_raw() == ident.is_raw();
}

// A number literal followed by `.`, where the printed text reads back
// otherwise. The printer, like the compiler's, writes no space between a
// non-punctuation token and `.` (`x.y`, `tup.0`), so `0` `.` prints as `0.`,
// which reads back as a float in `0.5`, `0.!`, `0. +` or `0.(`, and `1.`
// `.` `.` as `1...`. Only `1.x` and `1..` read back as written (`1.` `.` never). Such trees
// are skipped by the round-trip checks.
inline bool int_then_dot(const tt::TokenStream& stream) {
    bool found = false;
    std::vector<const tt::TokenStream*> work{&stream};
    while (!found && !work.empty()) {
        const auto v = flatten(*work.back());
        work.pop_back();
        for (std::size_t i = 0; !found && i < v.size(); ++i) {
            if (const tt::Group* g = v[i]->group()) {
                work.push_back(&g->stream());
                continue;
            }
            const tt::Literal* lit = v[i]->literal();
            if (lit == nullptr || i + 1 == v.size() || !v[i + 1]->is_punct('.')) {
                continue;
            }
            const std::string& t = lit->to_string();
            if (t.empty() || t[0] < '0' || t[0] > '9') {
                continue;
            }
            const tt::TokenTree* after = i + 2 < v.size() ? v[i + 2] : nullptr;
            const bool range = v[i + 1]->punct()->spacing() == tt::Spacing::Joint && after != nullptr &&
                               after->is_punct('.') && t.back() != '.';
            const bool field = after != nullptr && after->ident() != nullptr && t.back() != '.';
            found = !range && !field;
        }
    }
    return found;
}

// Trees the compiler could hand to a macro: valid identifiers and literals,
// Joint only in front of punctuation (or as a lifetime's `'`), no `//` or
// `/*` that text would read as a comment, and `'` only as a lifetime.
inline bool plausible(const tt::TokenStream& stream) {
    bool ok = !int_then_dot(stream);
    std::vector<const tt::TokenStream*> work{&stream};
    while (ok && !work.empty()) {
        const tt::TokenStream* s = work.back();
        work.pop_back();
        const auto v = flatten(*s);
        for (std::size_t i = 0; ok && i < v.size(); ++i) {
            const tt::TokenTree& t = *v[i];
            if (const tt::Group* g = t.group()) {
                work.push_back(&g->stream());
            } else if (const tt::Ident* id = t.ident()) {
                ok = valid_ident(*id);
            } else if (const tt::Literal* lit = t.literal()) {
                ok = lexer::is_literal(lit->to_string());
            } else {
                const tt::Punct* p = t.punct();
                const tt::TokenTree* next = i + 1 < v.size() ? v[i + 1] : nullptr;
                if (p->as_char() == '\'') {
                    ok = p->spacing() == tt::Spacing::Joint && next != nullptr && next->ident() != nullptr;
                } else if (p->spacing() == tt::Spacing::Joint) {
                    const tt::Punct* q = next != nullptr ? next->punct() : nullptr;
                    ok = q != nullptr && !(p->as_char() == '/' && (q->as_char() == '/' || q->as_char() == '*'));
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
inline void check_answer(const tt::TokenStream& answer, bool input_names_dummy = false) {
    const std::string text = answer.to_string();
    auto relexed = lexer::lex(text);
    if (const auto* e = std::get_if<lexer::LexError>(&relexed)) {
        fail("printed answer does not lex", e->message + " at byte " + std::to_string(e->pos) + " of:\n" + text);
    }
    const std::string diff = compare(answer, std::get<tt::TokenStream>(relexed), false);
    if (!diff.empty() && !int_then_dot(answer)) {
        fail("printed answer lexes to other trees", diff + "\nin:\n" + text);
    }
    for_each_tree(answer, [&](const tt::TokenTree& t) {
        if (const tt::Literal* lit = t.literal(); lit != nullptr && !lexer::is_literal(lit->to_string())) {
            fail("answer holds an invalid literal", lit->to_string());
        }
    });
    if (!input_names_dummy && !names(answer, "compile_error") && names(answer, "__dummy__")) {
        fail("successful answer names __dummy__", text);
    }
}

}  // namespace quillet::fuzz
