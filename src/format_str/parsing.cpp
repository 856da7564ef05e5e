// The format-string grammar:
//
//     format   = (text | "{{" | "}}" | "{" selector (":" flags)? "}")*
//     selector = "" | digits | identifier
//     flags    = "" | "#" | "#"* ("X" | "x" | "b")? "#"* "?"?
//
// The first `}` after a `{` always closes the placeholder.
#include "format_str.hpp"
#include "unicode/xid.hpp"

namespace quillet {

namespace {

// Decodes the UTF-8 character at `i`, advancing `i`; nullopt on a malformed
// sequence (the values handed in are valid UTF-8).
std::optional<char32_t> next_char(std::string_view text, std::size_t& i) {
    const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t len = 0;
    char32_t c = 0;
    if (lead < 0x80U) {
        ++i;
        return static_cast<char32_t>(lead);
    }
    if ((lead & 0xE0U) == 0xC0U) {
        len = 2;
        c = lead & 0x1FU;
    } else if ((lead & 0xF0U) == 0xE0U) {
        len = 3;
        c = lead & 0x0FU;
    } else if ((lead & 0xF8U) == 0xF0U) {
        len = 4;
        c = lead & 0x07U;
    } else {
        return std::nullopt;
    }
    if (text.size() - i < len) {
        return std::nullopt;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0U) != 0x80U) {
            return std::nullopt;
        }
        c = (c << 6U) | (byte(i + k) & 0x3FU);
    }
    i += len;
    return c;
}

}  // namespace

std::optional<std::size_t> find_from(std::string_view text, char c, std::size_t from) {
    const std::size_t found = text.find(c, from);
    if (found == std::string_view::npos) {
        return std::nullopt;
    }
    return found;
}

void push_arg_str(std::vector<FmtStrComponent>& list, std::string text, StrRawness rawness) {
    if (!text.empty()) {
        list.push_back(FmtStrComponent{FmtStrComponent::Str{std::move(text), rawness}});
    }
}

bool is_ident(std::string_view text) {
    if (text.empty() || text == "_") {
        return false;
    }
    std::size_t i = 0;
    const std::optional<char32_t> first = next_char(text, i);
    if (!first || (*first != U'_' && !unicode::is_xid_start(*first))) {
        return false;
    }
    while (i < text.size()) {
        const std::optional<char32_t> c = next_char(text, i);
        if (!c || !unicode::is_xid_continue(*c)) {
            return false;
        }
    }
    return true;
}

std::variant<WhichArg, ParseError> parse_ident(std::string_view text, std::size_t offset) {
    if (is_ident(text)) {
        return WhichArg::ident(std::string(text));
    }
    return ParseError{ParseErrorKind::not_an_ident(std::string(text)), offset};
}

std::variant<WhichArg, ParseError> parse_which_arg(std::string_view text, std::size_t offset) {
    if (text.empty()) {
        return WhichArg::positional(std::nullopt);
    }
    if (text[0] >= '0' && text[0] <= '9') {
        // Decimal digits only, within 64 bits.
        std::uint64_t n = 0;
        for (const char c : text) {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (c < '0' || c > '9' || n > (UINT64_MAX - digit) / 10) {
                return ParseError{ParseErrorKind::not_a_number(std::string(text)), offset};
            }
            n = n * 10 + digit;
        }
        return WhichArg::positional(n);
    }
    return parse_ident(text, offset);
}

std::variant<FormattingFlags, ParseError> parse_formatting(std::string_view text, std::size_t offset) {
    if (text == "#") {
        return FormattingFlags::display(AlternateMode::Alternate);
    }
    if (text.empty()) {
        return FormattingFlags::display(AlternateMode::Plain);
    }
    std::string_view flags = text;
    if (flags.back() == '?') {
        flags.remove_suffix(1);
    }
    AlternateMode alternate = AlternateMode::Plain;
    NumberFormatting number = NumberFormatting::Regular;
    for (const char c : flags) {
        if (c == '#') {
            alternate = AlternateMode::Alternate;
        } else if (is_regular(number) && c == 'X') {
            number = NumberFormatting::Hex;
        } else if (is_regular(number) && c == 'x') {
            number = NumberFormatting::LowHex;
        } else if (is_regular(number) && c == 'b') {
            number = NumberFormatting::Bin;
        } else {
            return ParseError{ParseErrorKind::unknown_formatting(std::string(text)), offset};
        }
    }
    return FormattingFlags::debug(number, alternate);
}

std::variant<FmtArg, ParseError> parse_fmt_arg(std::string_view text, std::size_t offset, StrRawness rawness) {
    const std::size_t colon = text.find(':');
    const std::string_view selector = colon == std::string_view::npos ? text : text.substr(0, colon);
    const std::string_view flags = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);

    auto which = parse_which_arg(selector, offset);
    if (auto* error = std::get_if<ParseError>(&which)) {
        return std::move(*error);
    }
    auto formatting = parse_formatting(flags, colon == std::string_view::npos ? offset : offset + colon + 1);
    if (auto* error = std::get_if<ParseError>(&formatting)) {
        return std::move(*error);
    }
    return FmtArg::new_(std::get<WhichArg>(std::move(which)), std::get<FormattingFlags>(formatting), rawness);
}

std::variant<std::string, ParseError> parse_mid_str(std::string_view text, std::size_t offset) {
    std::string out;
    out.reserve(text.size());
    std::size_t p = 0;
    while (const std::optional<std::size_t> i = find_from(text, '}', p)) {
        if (*i + 1 >= text.size() || text[*i + 1] != '}') {
            return ParseError{ParseErrorKind::invalid_closed_arg(), offset + *i};
        }
        out.append(text.substr(p, *i + 1 - p));
        p = *i + 2;
    }
    out.append(text.substr(p));
    return out;
}

std::variant<FormatStr, ParseError> parse_format_str(std::string_view text, StrRawness rawness) {
    FormatStr out;
    std::size_t pos = 0;
    for (;;) {
        const std::optional<std::size_t> open = find_from(text, '{', pos);
        const std::size_t stretch_end = open ? *open : text.size();
        auto mid = parse_mid_str(text.substr(pos, stretch_end - pos), pos);
        if (auto* error = std::get_if<ParseError>(&mid)) {
            return std::move(*error);
        }
        push_arg_str(out.list, std::get<std::string>(std::move(mid)), rawness);
        if (!open) {
            return out;
        }
        if (*open + 1 < text.size() && text[*open + 1] == '{') {
            push_arg_str(out.list, "{", rawness);
            pos = *open + 2;
            continue;
        }
        const std::optional<std::size_t> close = find_from(text, '}', *open + 1);
        if (!close) {
            return ParseError{ParseErrorKind::unclosed_arg(), *open};
        }
        auto arg = parse_fmt_arg(text.substr(*open + 1, *close - *open - 1), *open + 1, rawness);
        if (auto* error = std::get_if<ParseError>(&arg)) {
            return std::move(*error);
        }
        out.list.push_back(FmtStrComponent{std::get<FmtArg>(std::move(arg))});
        pos = *close + 1;
    }
}

std::variant<FormatStr, ParseError> FormatStr::parse(std::string_view text, StrRawness rawness) {
    return parse_format_str(text, rawness);
}

}  // namespace quillet
