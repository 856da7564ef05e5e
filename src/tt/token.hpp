// The token model: the trees a macro reads and writes.
//
// A TokenStream is a shared, immutable-once-shared sequence of TokenTree, so
// cloning one is a reference-count increment; mutation copies only when the
// sequence is shared. Nesting lives in Group, which holds a TokenStream.
// Nothing here recurses on nesting depth: printing and destruction walk
// nested groups with explicit work lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tt/shared.hpp"
#include "tt/span.hpp"

namespace quillet::tt {

enum class Delimiter : std::uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : std::uint8_t { Alone, Joint };

class TokenTree;

class TokenStream {
public:
    TokenStream() noexcept = default;
    TokenStream(const TokenStream&) noexcept = default;
    TokenStream(TokenStream&&) noexcept = default;
    TokenStream& operator=(const TokenStream& other) noexcept;
    TokenStream& operator=(TokenStream&& other) noexcept;
    ~TokenStream();

    explicit TokenStream(std::vector<TokenTree> trees);

    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] const TokenTree* begin() const noexcept;
    [[nodiscard]] const TokenTree* end() const noexcept;
    [[nodiscard]] const TokenTree& operator[](std::size_t i) const noexcept;

    void push(TokenTree tree);
    void append(const TokenStream& other);
    void reserve(std::size_t n);

    // The trees themselves, for in-place rewriting; copies first if shared.
    std::vector<TokenTree>& make_mut();

    // How proc_macro displays a stream built token by token.
    [[nodiscard]] std::string to_string() const;

    // True when both are the same shared sequence (a clone of each other).
    [[nodiscard]] bool shares_with(const TokenStream& other) const noexcept { return trees_ == other.trees_; }

private:
    friend struct StreamDismantler;
    Shared<std::vector<TokenTree>> trees_;
};

class Group {
public:
    Group(Delimiter delimiter, TokenStream stream, Span span = Span::call_site())
        : stream_(std::move(stream)), span_(span), delimiter_(delimiter) {}

    [[nodiscard]] Delimiter delimiter() const noexcept { return delimiter_; }
    [[nodiscard]] const TokenStream& stream() const noexcept { return stream_; }
    TokenStream& stream_mut() noexcept { return stream_; }
    // Covers the group from its opening to its closing delimiter.
    [[nodiscard]] Span span() const noexcept { return span_; }
    void set_span(Span span) noexcept { span_ = span; }

private:
    TokenStream stream_;
    Span span_;
    Delimiter delimiter_;
};

class Ident {
public:
    // `name` must be a valid identifier; it is stored without any `r#`.
    explicit Ident(std::string name, Span span = Span::call_site()) : name_(std::move(name)), span_(span) {}
    static Ident new_raw(std::string name, Span span = Span::call_site()) {
        Ident ident(std::move(name), span);
        ident.raw_ = true;
        return ident;
    }

    // The identifier without its `r#` prefix.
    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    [[nodiscard]] bool is_raw() const noexcept { return raw_; }
    // The identifier as written: `r#type` for a raw one.
    [[nodiscard]] std::string to_string() const { return raw_ ? "r#" + name_ : name_; }
    // Compares the written form, as proc_macro's identifiers do.
    [[nodiscard]] bool operator==(std::string_view text) const noexcept;

    [[nodiscard]] Span span() const noexcept { return span_; }
    void set_span(Span span) noexcept { span_ = span; }

private:
    std::string name_;
    Span span_;
    bool raw_ = false;
};

class Punct {
public:
    // `ch` is one of proc_macro's punctuation characters.
    Punct(char ch, Spacing spacing, Span span = Span::call_site()) : span_(span), ch_(ch), spacing_(spacing) {}

    [[nodiscard]] char as_char() const noexcept { return ch_; }
    [[nodiscard]] Spacing spacing() const noexcept { return spacing_; }
    [[nodiscard]] Span span() const noexcept { return span_; }
    void set_span(Span span) noexcept { span_ = span; }

private:
    Span span_;
    char ch_;
    Spacing spacing_;
};

// A message literal may quote an input token whose exact display only the
// compiler knows (a group keeps its source spacing there). The literal then
// records which bytes of its value show that token, so the host side can put
// its own display in their place.
struct HostTokenDisplay {
    std::uint32_t offset = 0;  // byte offset in the literal's value
    std::uint32_t length = 0;  // bytes of the core's own display
    std::uint32_t handle = 0;  // the token's host span handle
};

class Literal {
public:
    // A literal known by its exact source text, as lexed or received.
    explicit Literal(std::string text, Span span = Span::call_site()) : text_(std::move(text)), span_(span) {}

    // A string literal token denoting `value`, quoted and escaped.
    static Literal string(std::string_view value, Span span = Span::call_site());
    static Literal string(std::string_view value, std::optional<HostTokenDisplay> shown, Span span);

    // The source text: quotes, prefixes, `#` marks and escapes as written.
    [[nodiscard]] const std::string& to_string() const noexcept { return text_; }
    [[nodiscard]] Span span() const noexcept { return span_; }
    void set_span(Span span) noexcept { span_ = span; }

    // Set only on message literals made by `string` with a shown token; the
    // value is then available unescaped for the host side.
    [[nodiscard]] const std::optional<HostTokenDisplay>& shown_token() const noexcept {
        return shown_ ? shown_->shown : kNoShown;
    }
    [[nodiscard]] const std::string& string_value() const noexcept { return shown_ ? shown_->value : kNoValue; }

private:
    std::string text_;
    // Rare (message literals only), so kept out of line: every token tree
    // is as large as its largest kind, and a Literal is the largest.
    struct Shown {
        std::optional<HostTokenDisplay> shown;
        std::string value;
    };
    static inline const std::optional<HostTokenDisplay> kNoShown{};
    static inline const std::string kNoValue{};
    Shared<const Shown> shown_;
    Span span_;
};

class TokenTree {
public:
    TokenTree(Group g) : v_(std::move(g)) {}    // NOLINT(google-explicit-constructor)
    TokenTree(Ident i) : v_(std::move(i)) {}    // NOLINT(google-explicit-constructor)
    TokenTree(Punct p) : v_(p) {}               // NOLINT(google-explicit-constructor)
    TokenTree(Literal l) : v_(std::move(l)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] const Group* group() const noexcept { return std::get_if<Group>(&v_); }
    [[nodiscard]] const Ident* ident() const noexcept { return std::get_if<Ident>(&v_); }
    [[nodiscard]] const Punct* punct() const noexcept { return std::get_if<Punct>(&v_); }
    [[nodiscard]] const Literal* literal() const noexcept { return std::get_if<Literal>(&v_); }
    Group* group_mut() noexcept { return std::get_if<Group>(&v_); }

    [[nodiscard]] bool is_group(Delimiter d) const noexcept {
        const Group* g = group();
        return g != nullptr && g->delimiter() == d;
    }
    [[nodiscard]] bool is_punct(char c) const noexcept {
        const Punct* p = punct();
        return p != nullptr && p->as_char() == c;
    }

    [[nodiscard]] Span span() const noexcept;
    void set_span(Span span) noexcept;

    // How proc_macro displays this one tree.
    [[nodiscard]] std::string to_string() const;

private:
    std::variant<Group, Ident, Punct, Literal> v_;
};

// Inline: the core calls these in every loop over trees.
inline std::size_t TokenStream::size() const noexcept {
    return trees_ ? trees_->size() : 0;
}
inline const TokenTree* TokenStream::begin() const noexcept {
    return trees_ ? trees_->data() : nullptr;
}
inline const TokenTree* TokenStream::end() const noexcept {
    return trees_ ? trees_->data() + trees_->size() : nullptr;
}
inline const TokenTree& TokenStream::operator[](std::size_t i) const noexcept {
    return begin()[i];
}

// Calls `f` on every tree of `stream`, nested ones included, in no
// particular order, with a work list instead of recursion.
template <class F>
void for_each_tree(const TokenStream& stream, F&& f) {
    std::vector<const TokenStream*> work{&stream};
    while (!work.empty()) {
        const TokenStream* s = work.back();
        work.pop_back();
        for (const TokenTree& t : *s) {
            f(t);
            if (const Group* g = t.group()) {
                work.push_back(&g->stream());
            }
        }
    }
}

// Structural debug form, spans included, for tests and internal messages:
// one tree per line, nested groups indented.
[[nodiscard]] std::string debug_string(const TokenStream& stream);

// Text of a string literal token denoting `value`, with the escapes that
// proc_macro's `Literal::string` writes.
[[nodiscard]] std::string quote_string(std::string_view value);

}  // namespace quillet::tt
