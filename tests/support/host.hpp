// A host for the core outside the compiler: memory from malloc, faults
// printed before the process aborts, and spans that are byte ranges of texts
// lexed here, which (unlike the compiler's) join. Shared by the unit tests,
// the fuzz targets, the benchmarks and the expansion inspector; it uses the
// standard library, the core does not.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "builder/builder.hpp"
#include "lexer/lexer.hpp"
#include "tt/tt.hpp"
#include "wire/wire.hpp"

namespace quillet::test {

inline std::string_view view(Str s) {
    return {s.ptr, s.len};
}
inline Str str(std::string_view s) {
    return Str(s.data(), static_cast<uint32_t>(s.size()));
}

// Where a span lies: which lexed text and which bytes of it.
struct Place {
    std::uint32_t source = 0;
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    bool operator==(const Place&) const = default;
};

class Host {
public:
    Host() : arena_(host_) {}
    // A host that cannot join spans, as the compiler side cannot.
    struct NeverJoins {};
    explicit Host(NeverJoins) : host_{this, &alloc, &release, &fatal, nullptr, &resize}, arena_(host_) {}
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    [[nodiscard]] Arena& arena() { return arena_; }
    [[nodiscard]] const QuilletHost& host() const { return host_; }

    // `text` lexed into a tape of this host (the text is kept), every token
    // with its own span, numbered on from the last lexed text's. Returns an
    // empty stream and sets `error` when the text does not lex.
    tt::TokenStream lex(std::string_view text, std::string* error = nullptr, std::uint32_t source = 1) {
        texts_.emplace_back(text);
        const std::string& kept = texts_.back();
        tt::Tape* tape = make<tt::Tape>(arena_);
        Vec<lexer::ByteRange> ranges;
        lexer::LexError e;
        const std::uint32_t first = next_handle();
        if (!lexer::lex(arena_, str(kept), first, *tape, &ranges, e)) {
            if (error != nullptr) {
                *error = "at " + std::to_string(e.pos) + ": " + std::string(view(e.message));
            }
            return {};
        }
        for (const lexer::ByteRange& r : ranges) {
            add_place(Place{source, r.lo, r.hi});
        }
        last_input_ = wire::InputTrees{tape, first};
        return tt::TokenStream(*tape);
    }

    // The input trees of the last lexed text, for a Writer that may name them.
    [[nodiscard]] wire::InputTrees last_input() const { return last_input_; }

    // Where `span` lies, if it is one of this host's lexed spans.
    [[nodiscard]] std::optional<Place> place(tt::Span span) const {
        const std::uint32_t h = span.handle();
        if (h < tt::kFirstInputHandle || h - tt::kFirstInputHandle >= places_.size()) {
            return std::nullopt;
        }
        return places_[h - tt::kFirstInputHandle];
    }

    // `CallSite`, `MixedSite`, `1:3..5` (source, bytes), `Host(7)`.
    [[nodiscard]] std::string describe(tt::Span span) const {
        if (span.is_call_site()) {
            return "CallSite";
        }
        if (span.is_mixed_site()) {
            return "MixedSite";
        }
        if (auto p = place(span)) {
            return std::to_string(p->source) + ":" + std::to_string(p->lo) + ".." + std::to_string(p->hi);
        }
        return "Host(" + std::to_string(span.handle()) + ")";
    }

    // The span of bytes [lo, hi) of text `source`, as the lexer would give a
    // token there (made anew when no token has it).
    tt::Span span_at(std::uint32_t lo, std::uint32_t hi, std::uint32_t source = 1) {
        const Place p{source, lo, hi};
        if (const auto it = first_handle_.find(p); it != first_handle_.end()) {
            return tt::Span::host(it->second);
        }
        return tt::Span::host(add_place(p));
    }

    [[nodiscard]] std::uint32_t next_handle() const {
        return static_cast<std::uint32_t>(places_.size() + tt::kFirstInputHandle);
    }

private:
    // Every place gets the next handle; a place already held keeps its first
    // handle as the one `span_at` (and so `join`) gives back.
    std::uint32_t add_place(Place p) {
        const std::uint32_t handle = next_handle();
        places_.push_back(p);
        first_handle_.try_emplace(p, handle);
        return handle;
    }

    struct PlaceHash {
        std::size_t operator()(const Place& p) const noexcept {
            const std::uint64_t bytes = (std::uint64_t{p.lo} << 32U) | p.hi;
            return std::hash<std::uint64_t>{}(bytes ^ (std::uint64_t{p.source} * 0x9E3779B97F4A7C15ULL));
        }
    };

    static void* alloc(void*, size_t size) { return std::aligned_alloc(16, (size + 15) & ~size_t{15}); }
    static void release(void*, void* block, size_t) { std::free(block); }
    // malloc's blocks are aligned to 16 here, so realloc keeps the alignment.
    static void* resize(void*, void* block, size_t, size_t size) { return std::realloc(block, size); }
    [[noreturn]] static void fatal(void*, const char* message, size_t len) {
        std::fprintf(stderr, "quillet core fault: %.*s\n", static_cast<int>(len), message);
        std::abort();
    }
    static std::uint32_t join(void* ctx, std::uint32_t a, std::uint32_t b) {
        auto* self = static_cast<Host*>(ctx);
        const auto pa = self->place(tt::Span::host(a));
        const auto pb = self->place(tt::Span::host(b));
        if (!pa || !pb || pa->source != pb->source) {
            return kNone;
        }
        return self->span_at(pa->lo < pb->lo ? pa->lo : pb->lo, pa->hi > pb->hi ? pa->hi : pb->hi, pa->source).handle();
    }

    QuilletHost host_{this, &alloc, &release, &fatal, &join, &resize};
    Arena arena_;
    // Kept so lexed tokens can point into them; a deque, because growing a
    // vector would move short strings' inline bytes.
    std::deque<std::string> texts_;
    std::vector<Place> places_;  // by handle - tt::kFirstInputHandle
    // The first handle of each place, so that finding (or joining to) a
    // place takes constant time however many spans there are.
    std::unordered_map<Place, std::uint32_t, PlaceHash> first_handle_;
    wire::InputTrees last_input_;
};

// How proc_macro displays a stream or a tree.
inline std::string to_string(Arena& arena, tt::TokenStream s) {
    StrBuf out(arena);
    tt::print(out, s);
    return std::string(view(out.str()));
}
inline std::string to_string(Arena& arena, tt::TokenTree t) {
    StrBuf out(arena);
    tt::print(out, t);
    return std::string(view(out.str()));
}

// `bytes` decoded into a tape of the host's arena, copied there first so
// that the tokens, whose texts lie in them, outlive the caller's buffer
// (`span_count`, `input` and `texts` as wire::decode takes them). False,
// with the decoder's message in `error` and `out` untouched, when they are
// malformed.
inline bool decode_copy(Host& host, Str bytes, std::uint32_t span_count, tt::TokenStream& out, std::string& error,
                        const wire::InputTrees* input = nullptr, wire::Texts texts = wire::Texts::Required) {
    tt::Tape* tape = make<tt::Tape>(host.arena());
    Str message;
    if (!wire::decode(host.arena(), host.arena().copy(bytes), span_count, *tape, message, input, texts)) {
        error = std::string(view(message));
        return false;
    }
    out = tt::TokenStream(*tape);
    return true;
}

// A writer's answer read back as a tape (input references resolved to the
// input's trees); a malformed answer fails with the decoder's message.
inline tt::TokenStream read_answer(Host& host, const builder::Writer& w, wire::InputTrees input,
                                   std::string* error = nullptr) {
    tt::TokenStream out;
    std::string message;
    if (!decode_copy(host, Str(reinterpret_cast<const char*>(w.data()), w.size()), UINT32_MAX, out, message, &input) &&
        error != nullptr) {
        *error = message;
    }
    return out;
}

}  // namespace quillet::test
