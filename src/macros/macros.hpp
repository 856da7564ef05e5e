// The macro table and its dispatch: one entry per exported macro, each
// taking the tokens inside the invocation and writing the tokens that
// replace it. The list of macros is written once, in macros.def; the ids,
// the names, the dispatch, the entry's answer-size guesses and which inputs
// come with their texts are all taken from its rows, and each row names the
// code its macro runs, so a row whose code does not exist does not compile.
//
// Every macro but `respan_to` runs the frame: parse the input into the
// macro's argument record, expand the record, and on an Error write the
// fallback instead (the error's compile-error tokens followed by a
// placeholder value). `respan_to` has no record and no fallback: a
// malformed call aborts with a message, which the host side raises through
// the compiler's failure channel.
#pragma once

#include "builder/builder.hpp"
#include "tt/tt.hpp"
#include "wire/wire.hpp"

namespace quillet {

// The exported macros, in the order of the table (macros.def).
enum class MacroId : uint32_t {
#define QUILLET_MACRO(id, name, answer_ratio, reads_texts, ...) id,
#include "macros/macros.def"
};

// The macros' names, by id.
inline constexpr Str kMacroNames[] = {
#define QUILLET_MACRO(id, name, answer_ratio, reads_texts, ...) #name,
#include "macros/macros.def"
};

// Whether each macro, by id, is of the aborting form (may abort its
// expansion rather than answer).
inline constexpr bool kMacroAborts[] = {
#define QUILLET_MACRO(id, name, answer_ratio, reads_texts, ...) false,
#define QUILLET_ABORTING_MACRO(id, name, answer_ratio, reads_texts, expansion) true,
#include "macros/macros.def"
};

// Whether each macro, by id, reads the texts of its input's identifiers and
// literals. The compiler side sends a macro that reads none its input
// without them (the Rust side's ids carry the same column), and the entry
// has the decoder accept such records for it alone.
inline constexpr bool kMacroReadsTexts[] = {
#define QUILLET_MACRO(id, name, answer_ratio, reads_texts, ...) reads_texts,
#include "macros/macros.def"
};

// How the entry reads the input of macro `id`: a macro that reads no texts
// takes its identifiers and literals without them (its row says so on both
// sides).
[[nodiscard]] constexpr wire::Texts input_texts(MacroId id) noexcept {
    return kMacroReadsTexts[static_cast<uint32_t>(id)] ? wire::Texts::Required : wire::Texts::Optional;
}

inline constexpr uint32_t kMacroCount = static_cast<uint32_t>(sizeof kMacroNames / sizeof kMacroNames[0]);

// Runs macro `id` on the tokens inside its invocation, writing the tokens
// that replace them to `out`, which holds only the wire header when called;
// the arena of `out` is the call's. Only an aborting macro (`respan_to`)
// ever returns false, with `abort` set to the message, when its call is
// malformed.
[[nodiscard]] bool run_macro(MacroId id, tt::TokenStream input, builder::Writer& out, Str& abort) noexcept;

}  // namespace quillet
