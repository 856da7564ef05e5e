// Prints the tokens that one macro of the core gives for one input, so that
// compiler_bench.py can build a floor macro emitting the same token shape.
//
//   bench_shape <macro name> <file holding the invocation's inner text>
//
// Output, one tree per line in stream order: `O <p|b|k|n>` opens a group
// (parenthesis, brace, bracket, none), `C` closes it, `P <char> <a|j>` is a
// punctuation with its spacing, `I <len> <name>` / `R <len> <name>` an
// identifier (raw without `r#`), `L <len> <text>` a literal's source text.
// The first line is `N <input trees> <output trees>`.
//
// Built by compiler_bench.py with only `-I src`, hence the relative include
// of the test host.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../tests/support/host.hpp"
#include "lib.hpp"
#include "tt/token.hpp"

namespace {

using quillet::tt::TokenStream;
using quillet::tt::TokenTree;

// Every tree at every depth: the stream's range of its tape.
std::size_t count_trees(const TokenStream& stream) {
    return stream.end_index() - stream.begin_index();
}

void dump(const TokenStream& stream) {
    // Ends of the open groups, innermost last.
    std::vector<std::uint32_t> open;
    for (std::uint32_t i = stream.begin_index(); i < stream.end_index(); ++i) {
        while (!open.empty() && open.back() == i) {
            open.pop_back();
            std::printf("C\n");
        }
        const TokenTree tree(stream.tape(), i);
        if (tree.is_group()) {
            std::printf("O %c\n", "pbkn"[static_cast<int>(tree.delimiter())]);
            open.push_back(tree.end());
        } else if (tree.is_ident()) {
            const quillet::Str name = tree.text();
            std::printf("%c %u %.*s\n", tree.is_raw() ? 'R' : 'I', name.len, static_cast<int>(name.len), name.ptr);
        } else if (tree.is_punct()) {
            std::printf("P %c %c\n", tree.as_char(), tree.spacing() == quillet::tt::Spacing::Joint ? 'j' : 'a');
        } else if (tree.is_literal()) {
            const quillet::Str text = tree.text();
            std::printf("L %u ", text.len);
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
    quillet::test::Host host;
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
    dump(answer);
    return 0;
}
