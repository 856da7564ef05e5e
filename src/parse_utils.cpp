/*
 * Implements the consuming steps of the parse buffer and the rewriting of spans through whole
 * token trees. Each checked step takes one tree with next() and returns it as the expected kind or
 * an Error placed at that tree, so a failed step has still used it up. At the end of input there
 * is no tree to point at, and the error takes the mixed-site span instead. The span setters walk
 * nested groups with an explicit stack or worklist, so their own traversal does not recurse with
 * nesting depth.
 */
#include "parse_utils.hpp"

#include <stdexcept>
#include <vector>

namespace quillet {

using tt::Delimiter;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

// Throws rather than returning an Error, so the failure bypasses callers that only inspect a
// Result.
void peeked_mismatch(const char* message) {
    throw std::logic_error(message);
}

namespace {

std::string punct_message(char c) {
    std::string msg = "Expected a '";
    msg.push_back(c);
    msg += "' token";
    return msg;
}

}  // namespace

// punct = <the Punct c>
Result<tt::Punct> ParseBuffer::parse_punct(char c) {
    std::optional<TokenTree> tree = next();
    if (!tree) {
        return Error(Span::mixed_site(), punct_message(c));
    }
    if (const tt::Punct* p = tree->punct(); p != nullptr && p->as_char() == c) {
        return *p;
    }
    return Error(tree->span(), punct_message(c));
}

// opt_punct = <end of input> | punct
Result<std::optional<tt::Punct>> ParseBuffer::parse_opt_punct(char c) {
    // Only the end of input counts as absence; a different tree is consumed and reported as an
    // error by parse_punct.
    if (is_empty()) {
        return std::optional<tt::Punct>();
    }
    QUILLET_TRY_ASSIGN(tt::Punct p, parse_punct(c));
    return std::optional<tt::Punct>(p);
}

// ident = <an Ident>
Result<tt::Ident> ParseBuffer::parse_ident() {
    std::optional<TokenTree> tree = next();
    if (!tree) {
        return Error(Span::mixed_site(), "Expected an identifier");
    }
    if (const tt::Ident* i = tree->ident()) {
        return *i;
    }
    return Error(tree->span(), "Expected an identifier");
}

// paren = `(` ... `)`
Result<Parentheses> ParseBuffer::parse_paren() {
    std::optional<TokenTree> tree = next();
    if (!tree) {
        return Error(Span::mixed_site(), "Expected parentheses, found nothing");
    }
    // The delimiter must match exactly: parentheses wrapped in an invisible group are rejected,
    // since nothing is unwrapped here.
    if (const tt::Group* g = tree->group(); g != nullptr && g->delimiter() == Delimiter::Parenthesis) {
        return Parentheses{g->stream(), g->span()};
    }
    return Error::showing_token(tree->span(), "Expected parentheses: found ", *tree);
}

// rest = tree*
std::pair<TokenStream, Spans> ParseBuffer::parse_token_stream_and_span() {
    const TokenTree* first = peek();
    // With no trees left, both ends of the range stay at the call site.
    Span start = first != nullptr ? first->span() : Span::call_site();
    Span end = start;
    std::vector<TokenTree> taken;
    if (auto [lower, upper] = size_hint(); lower > 0) {
        taken.reserve(lower);
    }
    while (std::optional<TokenTree> tree = next()) {
        end = tree->span();
        // A failed join leaves the start as it was, while the end still moves on to the last tree.
        if (auto joined = start.join(end)) {
            start = *joined;
        }
        taken.push_back(std::move(*tree));
    }
    return {TokenStream(std::move(taken)), Spans{start, end}};
}

// ---------------------------------------------------------------------------

namespace {

// Gives `span` to every tree of `stream` at every depth, rebuilding each
// level with an explicit stack of the levels still being rebuilt.
TokenStream respan_stream(const TokenStream& stream, Span span) {
    struct Level {
        const TokenStream* source;
        std::size_t next;
        std::vector<TokenTree> built;
        Delimiter delimiter;
    };
    std::vector<Level> stack;
    stack.push_back({&stream, 0, {}, Delimiter::None});
    stack.back().built.reserve(stream.size());
    while (true) {
        Level& level = stack.back();
        if (level.next == level.source->size()) {
            if (stack.size() == 1) {
                return TokenStream(std::move(level.built));
            }
            // The contents are moved out before the pop, which destroys this level and leaves its
            // reference dangling.
            tt::Group rebuilt(level.delimiter, TokenStream(std::move(level.built)), span);
            stack.pop_back();
            stack.back().built.emplace_back(std::move(rebuilt));
            continue;
        }
        // The index advances before descending, so the parent resumes after the group: in `a (b c)
        // d` the root already stands at 2 when the inner level is pushed, and goes on with `d`.
        const TokenTree& tree = (*level.source)[level.next++];
        if (const tt::Group* g = tree.group()) {
            const TokenStream* inner = &g->stream();
            // The push may reallocate the stack and invalidate `level`; `inner` points into the
            // source tokens, so it survives.
            stack.push_back({inner, 0, {}, g->delimiter()});
            stack.back().built.reserve(inner->size());
        } else {
            TokenTree copy = tree;
            copy.set_span(span);
            level.built.push_back(std::move(copy));
        }
    }
}

}  // namespace

TokenTree set_span_recursive(TokenTree tree, Span span) {
    if (const tt::Group* g = tree.group()) {
        // The span is passed twice because respan_stream covers only the contents, not the group
        // itself.
        return tt::Group(g->delimiter(), respan_stream(g->stream(), span), span);
    }
    tree.set_span(span);
    return tree;
}

// In place: a sequence that nobody else holds is changed where it is, a
// shared one is copied first (by make_mut), so the result is the same as a
// rebuild without the copies.
TokenStream set_span_recursive(TokenStream stream, Span span) {
    std::vector<TokenStream*> pending{&stream};
    while (!pending.empty()) {
        TokenStream* current = pending.back();
        pending.pop_back();
        if (current->empty()) {
            continue;
        }
        for (TokenTree& tree : current->make_mut()) {
            tree.set_span(span);
            if (tt::Group* g = tree.group_mut()) {
                // The pointer stays valid because this level was made unshared before it was taken
                // and its sequence is not resized afterwards.
                pending.push_back(&g->stream_mut());
            }
        }
    }
    return stream;
}

}  // namespace quillet
