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
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "lexer/lexer.hpp"
#include "lib.hpp"
#include "tt/token.hpp"

namespace {

using quillet::tt::TokenStream;
using quillet::tt::TokenTree;

std::size_t count_trees(const TokenStream& stream) {
    std::size_t n = 0;
    quillet::tt::for_each_tree(stream, [&n](const TokenTree&) { ++n; });
    return n;
}

void dump(const TokenStream& stream) {
    struct Frame {
        const TokenStream* stream;
        std::size_t next;
    };
    std::vector<Frame> stack{{&stream, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.stream->size()) {
            stack.pop_back();
            if (!stack.empty()) {
                std::printf("C\n");
            }
            continue;
        }
        const TokenTree& tree = (*top.stream)[top.next++];
        if (const auto* g = tree.group()) {
            std::printf("O %c\n", "pbkn"[static_cast<int>(g->delimiter())]);
            stack.push_back({&g->stream(), 0});
        } else if (const auto* i = tree.ident()) {
            std::printf("%c %zu %s\n", i->is_raw() ? 'R' : 'I', i->name().size(), i->name().c_str());
        } else if (const auto* p = tree.punct()) {
            std::printf("P %c %c\n", p->as_char(), p->spacing() == quillet::tt::Spacing::Joint ? 'j' : 'a');
        } else if (const auto* l = tree.literal()) {
            const std::string& text = l->to_string();
            std::printf("L %zu ", text.size());
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::printf("\n");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_shape <macro name> <input file>\n");
        return 2;
    }
    int id = -1;
    for (std::size_t i = 0; i < quillet::kMacroNames.size(); ++i) {
        if (quillet::kMacroNames[i] == argv[1]) {
            id = static_cast<int>(i);
        }
    }
    std::ifstream file(argv[2], std::ios::binary);
    if (id < 0 || !file) {
        std::fprintf(stderr, "unknown macro or unreadable input\n");
        return 2;
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto lexed = quillet::lexer::lex(text);
    if (auto* error = std::get_if<quillet::lexer::LexError>(&lexed)) {
        std::fprintf(stderr, "input does not lex at %zu: %s\n", error->pos, error->message.c_str());
        return 1;
    }
    const TokenStream input = std::get<TokenStream>(std::move(lexed));
    auto out = quillet::run_macro(static_cast<quillet::MacroId>(id), input);
    const auto* stream = std::get_if<TokenStream>(&out);
    if (stream == nullptr) {
        std::fprintf(stderr, "the macro aborted: %s\n", std::get<quillet::Abort>(out).message.c_str());
        return 1;
    }
    std::printf("N %zu %zu\n", count_trees(input), count_trees(*stream));
    dump(*stream);
    return 0;
}
