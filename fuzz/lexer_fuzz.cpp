// Bytes as Rust source: lexing either fails with a clean error or gives
// trees whose printed text lexes to the very same trees (kinds, texts,
// spacing, delimiters); every literal the lexer accepts is a valid one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto lexed = lexer::lex(text);
    const bool one_literal = lexer::is_literal(text);
    if (const auto* error = std::get_if<lexer::LexError>(&lexed)) {
        if (one_literal) {
            fuzz::fail("is_literal accepts text that does not lex", text);
        }
        if (error->pos > size || error->message.empty()) {
            fuzz::fail("lex error without message or outside the text", error->message);
        }
        return 0;
    }
    const tt::TokenStream& first = std::get<tt::TokenStream>(lexed);
    tt::for_each_tree(first, [&](const tt::TokenTree& t) {
        if (const tt::Literal* lit = t.literal(); lit != nullptr && !lexer::is_literal(lit->to_string())) {
            fuzz::fail("lexed literal is not a literal", lit->to_string());
        }
    });
    const std::string printed = first.to_string();
    auto again = lexer::lex(printed);
    if (const auto* error = std::get_if<lexer::LexError>(&again); error != nullptr && !fuzz::int_then_dot(first)) {
        fuzz::fail("printed text does not lex",
                   error->message + "\ninput:\n" + std::string(text) + "\nprinted:\n" + printed);
    }
    const auto* relexed = std::get_if<tt::TokenStream>(&again);
    const std::string diff = relexed != nullptr ? fuzz::compare(first, *relexed, true) : std::string();
    if (!diff.empty() && !fuzz::int_then_dot(first)) {
        fuzz::fail("round trip changed the trees", diff + "\ninput:\n" + std::string(text) + "\nprinted:\n" + printed);
    }
    // The text is one literal exactly when the lexer reads it as one
    // literal token spelled like the whole text.
    const bool lexed_one =
        first.size() == 1 && first[0].literal() != nullptr && first[0].literal()->to_string() == text;
    if (one_literal != lexed_one) {
        fuzz::fail(one_literal ? "is_literal accepts text that lexes otherwise" : "is_literal rejects a lexed literal",
                   text);
    }
    return 0;
}
