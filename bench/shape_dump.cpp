// Prints the tokens that one macro of the core gives for one input, so that
// compiler_bench.py can build a floor macro emitting the same token shape.
//
//   bench_shape <macro name> <file holding the invocation's inner text>
//
// Output, one tree per line in stream order: `O <span> <p|b|k|n>` opens a
// group (parenthesis, brace, bracket, none), `C` closes it, `P <span> <char>
// <a|j>` is a punctuation with its spacing, `I <span> <len> <name>` /
// `R <span> <len> <name>` an identifier (raw without `r#`), `L <span> <len>
// <text>` a literal's source text. `<span>` is where the tree's span comes
// from: `c` the call site, `m` the mixed site, or a number, the input tree of
// that index (every tree at every depth, in stream order), whose span it
// carries. The first line is `N <input trees> <output trees>`.
//
// Built by compiler_bench.py with only `-I src`, hence the relative include
// of the test host.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../tests/support/host.hpp"
#include "macros/macros.hpp"
#include "tt/tt.hpp"

namespace {

using quillet::tt::TokenStream;
using quillet::tt::TokenTree;

// Every tree at every depth: the stream's range of its tape.
std::size_t count_trees(const TokenStream& stream) {
    return stream.end_index() - stream.begin_index();
}

// Where a tree's span comes from, as `c`, `m` or the input tree's index.
// The host joins no spans, so every other span is an input tree's.
std::string span_source(quillet::tt::Span span, const TokenStream& input) {
    if (span.is_call_site()) {
        return "c";
    }
    if (span.is_mixed_site()) {
        return "m";
    }
    for (std::uint32_t i = input.begin_index(); i < input.end_index(); ++i) {
        if (TokenTree(input.tape(), i).span().handle() == span.handle()) {
            return std::to_string(i - input.begin_index());
        }
    }
    std::fprintf(stderr, "a span of the answer is neither a site nor an input tree's\n");
    std::exit(1);
}

void dump(const TokenStream& stream, const TokenStream& input) {
    // Ends of the open groups, innermost last.
    std::vector<std::uint32_t> open;
    for (std::uint32_t i = stream.begin_index(); i < stream.end_index(); ++i) {
        while (!open.empty() && open.back() == i) {
            open.pop_back();
            std::printf("C\n");
        }
        const TokenTree tree(stream.tape(), i);
        const std::string span = span_source(tree.span(), input);
        if (tree.is_group()) {
            std::printf("O %s %c\n", span.c_str(), "pbkn"[static_cast<int>(tree.delimiter())]);
            open.push_back(tree.end());
        } else if (tree.is_ident()) {
            const quillet::Str name = tree.text();
            std::printf("%c %s %u %.*s\n", tree.is_raw() ? 'R' : 'I', span.c_str(), name.len,
                        static_cast<int>(name.len), name.ptr);
        } else if (tree.is_punct()) {
            std::printf("P %s %c %c\n", span.c_str(), tree.as_char(),
                        tree.spacing() == quillet::tt::Spacing::Joint ? 'j' : 'a');
        } else if (tree.is_literal()) {
            const quillet::Str text = tree.text();
            std::printf("L %s %u ", span.c_str(), text.len);
            std::fwrite(text.ptr, 1, text.len, stdout);
            std::printf("\n");
        }
    }
    for (std::size_t n = open.size(); n > 0; --n) {
        std::printf("C\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_shape <macro name> <input file>\n");
        return 2;
    }
    int id = -1;
    for (std::uint32_t i = 0; i < quillet::kMacroCount; ++i) {
        if (quillet::test::view(quillet::kMacroNames[i]) == argv[1]) {
            id = static_cast<int>(i);
        }
    }
    std::ifstream file(argv[2], std::ios::binary);
    if (id < 0 || !file) {
        std::fprintf(stderr, "unknown macro or unreadable input\n");
        return 2;
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    quillet::test::Host host{quillet::test::Host::NeverJoins{}};
    std::string error;
    const TokenStream input = host.lex(text, &error);
    if (!error.empty()) {
        std::fprintf(stderr, "input does not lex %s\n", error.c_str());
        return 1;
    }
    quillet::builder::Writer out(host.arena(), host.last_input());
    quillet::Str abort;
    if (!quillet::run_macro(static_cast<quillet::MacroId>(id), input, out, abort)) {
        std::fprintf(stderr, "the macro aborted: %.*s\n", static_cast<int>(abort.len), abort.ptr);
        return 1;
    }
    // The answer as the compiler side builds it: input references become
    // the input's trees.
    const TokenStream answer = quillet::test::read_answer(host, out, host.last_input(), &error);
    if (!error.empty()) {
        std::fprintf(stderr, "the answer does not decode: %s\n", error.c_str());
        return 1;
    }
    std::printf("N %zu %zu\n", count_trees(input), count_trees(answer));
    dump(answer, input);
    return 0;
}
