// The library's entries: one function per exported macro, each taking the
// tokens inside the invocation and writing the tokens that replace it.
//
// Entries 1 to 6 run one frame: parse the input into the macro's argument
// record, expand the record, and on an Error write the error's
// compile-error tokens followed by a placeholder value instead. `respan_to`
// has no record and no fallback: a malformed call aborts with a message,
// which the host side raises through the compiler's failure channel.
#pragma once

#include "builder/quote.hpp"
#include "error.hpp"
#include "tt/token.hpp"

namespace quillet {

// The exported macros, in the order of the declaration table.
enum class MacroId : uint8_t {
    ConcatcpImpl = 0,
    FormatcpImpl = 1,
    FormatcImpl = 2,
    FormatcIfImpl = 3,
    FormatcpIfImpl = 4,
    WritecImpl = 5,
    RespanTo = 6,
};

inline constexpr uint32_t kMacroCount = 7;
inline constexpr Str kMacroNames[kMacroCount] = {"__concatcp_impl",   "__formatcp_impl",    "__formatc_impl",
                                                 "__formatc_if_impl", "__formatcp_if_impl", "__writec_impl",
                                                 "respan_to"};

// Each writes its answer to `out`, which holds only the wire header when
// called. The arena of `out` is the call's.
void concatcp_impl(tt::TokenStream input, builder::Writer& out) noexcept;
void formatcp_impl(tt::TokenStream input, builder::Writer& out) noexcept;
void formatc_impl(tt::TokenStream input, builder::Writer& out) noexcept;
void formatc_if_impl(tt::TokenStream input, builder::Writer& out) noexcept;
void formatcp_if_impl(tt::TokenStream input, builder::Writer& out) noexcept;
void writec_impl(tt::TokenStream input, builder::Writer& out) noexcept;
// False, with `abort` set to the message, when the call is malformed.
[[nodiscard]] bool respan_to(tt::TokenStream input, builder::Writer& out, Str& abort) noexcept;

// Any entry by its id; only `respan_to` ever returns false.
[[nodiscard]] bool run_macro(MacroId id, tt::TokenStream input, builder::Writer& out, Str& abort) noexcept;

// The fallbacks: `{ $errors ; "" }` and, for the writer macro,
// `{ $errors ; :: core :: result :: Result :: Ok ( ( ) ) }`.
void compile_err_empty_str(const Error& error, builder::Writer& out) noexcept;
void compile_err_writer(const Error& error, builder::Writer& out) noexcept;

}  // namespace quillet
