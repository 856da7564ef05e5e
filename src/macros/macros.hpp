// The macro table and its dispatch: one entry per exported macro, each
// taking the tokens inside the invocation and writing the tokens that
// replace it. The list of macros is written once, in macros.def; the ids,
// the names, the dispatch switch and the entry's answer-size guesses are
// all taken from it.
//
// Entries 1 to 6 run one frame: parse the input into the macro's argument
// record, expand the record, and on an Error write the error's
// compile-error tokens followed by a placeholder value instead. `respan_to`
// has no record and no fallback: a malformed call aborts with a message,
// which the host side raises through the compiler's failure channel.
#pragma once

#include "builder/builder.hpp"
#include "tt/tt.hpp"

namespace quillet {

// The exported macros, in the order of the table (macros.def).
enum class MacroId : uint8_t {
#define QUILLET_MACRO(id, name, answer_ratio) id,
#include "macros/macros.def"
#undef QUILLET_MACRO
};

// The macros' names, by id.
inline constexpr Str kMacroNames[] = {
#define QUILLET_MACRO(id, name, answer_ratio) #name,
#include "macros/macros.def"
#undef QUILLET_MACRO
};

inline constexpr uint32_t kMacroCount = static_cast<uint32_t>(sizeof kMacroNames / sizeof kMacroNames[0]);

// The entry of macro `Id` (one definition each, in dispatch.cpp): reads the
// tokens inside the invocation and writes the tokens that replace them to
// `out`, which holds only the wire header when called; the arena of `out`
// is the call's. Only `respan_to` ever returns false, with `abort` set to
// the message, when its call is malformed.
template <MacroId Id>
[[nodiscard]] bool macro_entry(tt::TokenStream input, builder::Writer& out, Str& abort) noexcept;
#define QUILLET_MACRO(id, name, answer_ratio) \
    template <>                               \
    bool macro_entry<MacroId::id>(tt::TokenStream input, builder::Writer & out, Str & abort) noexcept;
#include "macros/macros.def"
#undef QUILLET_MACRO

// Any entry by its id.
[[nodiscard]] bool run_macro(MacroId id, tt::TokenStream input, builder::Writer& out, Str& abort) noexcept;

}  // namespace quillet
