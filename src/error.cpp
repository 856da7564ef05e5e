#include "error.hpp"

#include "builder/quote.hpp"

namespace quillet {

using tt::Delimiter;
using tt::Group;
using tt::Ident;
using tt::Literal;
using tt::Punct;
using tt::Spacing;
using tt::TokenStream;

Error::Error(tt::Span span, std::string msg) {
    messages_.push_back(CompileError{{span, span, std::move(msg), std::nullopt}});
}

Error Error::spanned(const Spans& spans, std::string msg) {
    Error e;
    e.messages_.push_back(CompileError{{spans.start, spans.end, std::move(msg), std::nullopt}});
    return e;
}

Error Error::showing_token(tt::Span span, std::string_view prefix, const tt::TokenTree& token,
                           std::string_view suffix) {
    const std::string shown = token.to_string();
    std::string msg;
    msg.reserve(prefix.size() + shown.size() + suffix.size());
    msg.append(prefix).append(shown).append(suffix);
    Error e(span, std::move(msg));
    // Only a group's display depends on source spacing that the core cannot
    // see; every other token displays here exactly as the compiler shows it.
    const tt::Span token_span = token.span();
    if (token.group() != nullptr && token_span.kind() == tt::SpanKind::Host) {
        e.messages_.front().basic.shown_token = tt::HostTokenDisplay{
            static_cast<std::uint32_t>(prefix.size()), static_cast<std::uint32_t>(shown.size()), token_span.handle()};
    }
    return e;
}

void Error::combine(Error other) {
    // No exact reserve here: it would defeat the vector's geometric growth
    // and make gathering many errors one by one quadratic.
    for (CompileError& m : other.messages_) {
        messages_.push_back(std::move(m));
    }
}

TokenStream Error::to_compile_error() const {
    TokenStream out;
    out.reserve(messages_.size());
    for (const CompileError& m : messages_) {
        const CompileError::Basic& b = m.basic;
        TokenStream msg;
        msg.push(Literal::string(b.msg, b.shown_token, b.end_span));
        TokenStream call;
        call.reserve(3);
        call.push(Ident("compile_error", b.start_span));
        call.push(Punct('!', Spacing::Alone, b.start_span));
        call.push(Group(Delimiter::Parenthesis, std::move(msg), b.end_span));
        out.push(Group(Delimiter::Parenthesis, std::move(call), b.end_span));
    }
    return out;
}

std::string Error::debug() const {
    std::string out = "Error { messages: [";
    bool first = true;
    for (const CompileError& m : messages_) {
        if (!first) {
            out += ", ";
        }
        first = false;
        out += "Basic { start_span: " + m.basic.start_span.debug() + ", end_span: " + m.basic.end_span.debug() +
               ", msg: " + tt::quote_string(m.basic.msg) + " }";
    }
    out += "] }";
    return out;
}

}  // namespace quillet
