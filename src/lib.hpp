// The library's entries: one function per exported macro, each taking the
// tokens inside the invocation and returning the tokens that replace it.
//
// Entries 1 to 6 run one frame: parse the input into the macro's argument
// record, expand the record, and on an Error emit the error's compile-error
// tokens followed by a placeholder value instead. `respan_to` has no record
// and no fallback: a malformed call aborts with a message, which the host
// side raises through the compiler's failure channel.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "error.hpp"
#include "tt/token.hpp"

namespace quillet {

// The exported macros, in the order of the declaration table.
enum class MacroId : std::uint8_t {
    ConcatcpImpl = 0,
    FormatcpImpl = 1,
    FormatcImpl = 2,
    FormatcIfImpl = 3,
    FormatcpIfImpl = 4,
    WritecImpl = 5,
    RespanTo = 6,
};

inline constexpr std::array<std::string_view, 7> kMacroNames = {
    "__concatcp_impl",    "__formatcp_impl", "__formatc_impl", "__formatc_if_impl",
    "__formatcp_if_impl", "__writec_impl",   "respan_to"};

// What `respan_to` aborts with instead of an output.
struct Abort {
    std::string message;
};

tt::TokenStream concatcp_impl(tt::TokenStream input);
tt::TokenStream formatcp_impl(tt::TokenStream input);
tt::TokenStream formatc_impl(tt::TokenStream input);
tt::TokenStream formatc_if_impl(tt::TokenStream input);
tt::TokenStream formatcp_if_impl(tt::TokenStream input);
tt::TokenStream writec_impl(tt::TokenStream input);
std::variant<tt::TokenStream, Abort> respan_to(tt::TokenStream input);

// Any entry by its id; only `respan_to` ever gives an Abort.
std::variant<tt::TokenStream, Abort> run_macro(MacroId id, tt::TokenStream input);

// The fallbacks: `{ $errors ; "" }` and, for the writer macro,
// `{ $errors ; :: core :: result :: Result :: Ok ( ( ) ) }`.
tt::TokenStream compile_err_empty_str(Error error);
tt::TokenStream compile_err_writer(Error error);

}  // namespace quillet
