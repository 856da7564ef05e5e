// Bytes as Rust source: lexing either fails with a clean error or gives a
// tape whose printed text lexes to the very same trees (kinds, texts,
// spacing, delimiters); every literal the lexer accepts is a valid one; each
// token has the handle of its place on the tape and a byte range inside the
// text, a group's covering its contents.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"

using namespace quillet;

namespace {

constexpr std::uint32_t kFirstHandle = 2;

// Handles in tape order; ranges inside the text, in order and without
// overlap; a group's from its opening delimiter to its closing one, around
// its contents; a literal's text its range's bytes.
void check_places(const tt::Tape& tape, const Vec<lexer::ByteRange>& ranges, std::string_view text) {
    if (ranges.size() != tape.tokens.size()) {
        fuzz::fail("not one byte range per token", text);
    }
    static constexpr char kOpen[] = "({[";
    static constexpr char kClose[] = ")}]";
    std::vector<std::uint32_t> open;  // groups whose contents are being read
    std::uint32_t last_hi = 0;        // the earliest byte the next token may start at
    const auto close_groups = [&](std::uint32_t at) {
        while (!open.empty() && tape.tokens[open.back()].end == at) {
            const std::uint32_t g = open.back();
            open.pop_back();
            if (last_hi >= ranges[g].hi || text[ranges[g].hi - 1] != kClose[tape.tokens[g].attr]) {
                fuzz::fail("a group's range does not end at its closing delimiter after its contents", text);
            }
            last_hi = ranges[g].hi;
        }
    };
    for (std::uint32_t i = 0; i < tape.tokens.size(); ++i) {
        close_groups(i);
        const tt::Token& t = tape.tokens[i];
        const lexer::ByteRange r = ranges[i];
        if (t.span.handle() != kFirstHandle + i) {
            fuzz::fail("a token's handle is not its place on the tape", text);
        }
        if (r.lo >= r.hi || r.hi > text.size() || r.lo < last_hi) {
            fuzz::fail("a token's byte range is empty, outside the text or out of order", text);
        }
        switch (t.kind) {
            case tt::Kind::Group:
                if (t.end <= i || t.end > tape.tokens.size() || t.attr > 2 || text[r.lo] != kOpen[t.attr]) {
                    fuzz::fail("a group's record or opening delimiter is wrong", text);
                }
                open.push_back(i);
                last_hi = r.lo + 1;
                continue;
            case tt::Kind::Literal:
                if (t.text != text.data() + r.lo || t.len != r.hi - r.lo) {
                    fuzz::fail("a literal's text is not the bytes of its range", text);
                }
                break;
            case tt::Kind::Ident:
                if (t.text + t.len != text.data() + r.hi || t.len > r.hi - r.lo) {
                    fuzz::fail("an identifier's text does not end its range", text);
                }
                break;
            case tt::Kind::Punct:
                if (r.hi != r.lo + 1 || text[r.lo] != t.ch) {
                    fuzz::fail("a punctuation's range is not its character", text);
                }
                break;
        }
        if (t.end != i + 1) {
            fuzz::fail("a token that is not a group spans other records", text);
        }
        last_hi = r.hi;
    }
    close_groups(tape.tokens.size());
    if (!open.empty()) {
        fuzz::fail("a group ends past the tape", text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > UINT32_MAX / 2) {
        return 0;
    }
    test::Host host;
    Arena& arena = host.arena();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Str kept = arena.copy(test::str(text));
    tt::Tape tape;
    Vec<lexer::ByteRange> ranges;
    lexer::LexError error;
    const bool ok = lexer::lex(arena, kept, kFirstHandle, tape, &ranges, error);
    const bool one_literal = lexer::is_literal(kept);
    if (!ok) {
        if (one_literal) {
            fuzz::fail("is_literal accepts text that does not lex", text);
        }
        if (error.pos > size || error.message.empty()) {
            fuzz::fail("lex error without message or outside the text", test::view(error.message));
        }
        return 0;
    }
    check_places(tape, ranges, test::view(kept));
    const tt::TokenStream first(tape);
    fuzz::for_each_tree(first, [&](tt::TokenTree t) {
        if (t.is_literal() && !lexer::is_literal(t.text())) {
            fuzz::fail("lexed literal is not a literal", test::view(t.text()));
        }
    });
    const std::string printed = test::to_string(arena, first);
    lexer::LexError again_error;
    const auto again = fuzz::lex(arena, printed, &again_error);
    if (!again && !fuzz::int_then_dot(first)) {
        fuzz::fail("printed text does not lex", std::string(test::view(again_error.message)) + "\ninput:\n" +
                                                    std::string(text) + "\nprinted:\n" + printed);
    }
    const std::string diff = again ? fuzz::compare(arena, first, *again, true) : std::string();
    if (!diff.empty() && !fuzz::int_then_dot(first)) {
        fuzz::fail("round trip changed the trees", diff + "\ninput:\n" + std::string(text) + "\nprinted:\n" + printed);
    }
    // The text is one literal exactly when the lexer reads it as one
    // literal token spelled like the whole text.
    const bool lexed_one = first.size() == 1 && first.first().is_literal() && test::view(first.first().text()) == text;
    if (one_literal != lexed_one) {
        fuzz::fail(one_literal ? "is_literal accepts text that lexes otherwise" : "is_literal rejects a lexed literal",
                   text);
    }
    return 0;
}
