// Identifier character classes: the lookup tables against the plain range list written from
// the same Unicode data (tests/data/xid_ranges.txt), over the whole code space.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "unicode/unicode.hpp"

namespace {

using quillet::unicode::is_xid_continue;
using quillet::unicode::is_xid_start;
using quillet::unicode::unicode_version;
using quillet::unicode::xid_continue_table;
using quillet::unicode::xid_start_table;

// One past U+10FFFF. It sizes the membership table, bounds the sweep, and is the limit that
// parse_hex checks, so a parsed value can index the table directly.
constexpr char32_t code_space_end = 0x110000;
// The two properties are separate bits of one byte, so a code point listed under both ends up as
// 3, whatever the order of the lines in the file.
constexpr std::uint8_t start_bit = 1;
constexpr std::uint8_t continue_bit = 2;

struct RangeFile {
    // Each line keeps a newline at its end, so the version search cannot match text spread over
    // two lines.
    std::string header;                 // every comment line, joined
    std::vector<std::uint8_t> members;  // per code point: start_bit | continue_bit
    // Both counts add up range lengths, not distinct code points: an overlapping or repeated range
    // counts again.
    std::size_t start_count = 0;
    std::size_t continue_count = 0;
};

std::filesystem::path range_file_path() {
    // Two parent steps lead from tests/unit/xid_test.cpp to tests. If the compiler was given a
    // relative source path, the result depends on the working directory.
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "xid_ranges.txt";
}

// Takes one to six digits, uppercase only, with no prefix or sign. A value past the code space is
// still written to `out`, so callers must check the result first.
bool parse_hex(const std::string& text, char32_t& out) {
    if (text.empty() || text.size() > 6) {
        return false;
    }
    std::uint32_t value = 0;
    for (const char ch : text) {
        std::uint32_t digit = 0;
        if (ch >= '0' && ch <= '9') {
            digit = static_cast<std::uint32_t>(ch - '0');
        } else if (ch >= 'A' && ch <= 'F') {
            digit = static_cast<std::uint32_t>(ch - 'A' + 10);
        } else {
            return false;
        }
        // "3B1" gives 3, then 3 * 16 + 11 = 59, then 59 * 16 + 1 = 945, which is 0x3B1. Six digits
        // reach at most 0xFFFFFF, so this cannot overflow.
        value = value * 16 + digit;
    }
    out = value;
    return value < code_space_end;
}

// Reads the range list; any malformed line is a test failure.
RangeFile load_range_file() {
    RangeFile file;
    // Filled before the file is opened, so even the early return hands back a table that covers
    // every code point.
    file.members.assign(code_space_end, 0);
    const auto path = range_file_path();
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "cannot open " << path;
        return file;
    }
    std::string line;
    int line_number = 0;
    while (std::getline(in, line)) {
        ++line_number;
        if (line.empty()) {
            continue;
        }
        if (line[0] == '#') {
            file.header += line + '\n';
            continue;
        }
        std::istringstream fields(line);
        std::string property;
        std::string range;
        std::string extra;
        // Missing fields stay empty and are rejected below; a third field lands in `extra` and
        // makes the line malformed.
        fields >> property >> range >> extra;
        // A lone code point has no dots: substr(0, npos) then takes the whole text and lo equals
        // hi. "0041..005A" gives 0x41 and 0x5A, adding 26 to the count.
        const auto dots = range.find("..");
        char32_t lo = 0;
        char32_t hi = 0;
        const bool ok = extra.empty() && parse_hex(range.substr(0, dots), lo) &&
                        parse_hex(dots == std::string::npos ? range : range.substr(dots + 2), hi) && lo <= hi &&
                        (property == "XID_Start" || property == "XID_Continue");
        if (!ok) {
            // This failure is not fatal, so one run reports every malformed line.
            ADD_FAILURE() << path << ":" << line_number << ": malformed line: " << line;
            continue;
        }
        const bool start = property == "XID_Start";
        // parse_hex has limited `hi` to U+10FFFF, so the index stays in bounds and `c` cannot
        // wrap.
        for (char32_t c = lo; c <= hi; ++c) {
            file.members[c] |= start ? start_bit : continue_bit;
        }
        (start ? file.start_count : file.continue_count) += hi - lo + 1;
    }
    return file;
}

std::string hex(char32_t c) {
    std::ostringstream out;
    // The cast makes the stream print a number. There is no zero padding: 'a' appears as U+61.
    out << "U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(c);
    return out.str();
}

TEST(Xid, EveryCodePointMatchesTheUnicodeData) {
    const RangeFile data = load_range_file();
    // The closing comma stops a version from matching a longer one that begins with it, as 17.0
    // would match 17.0.1.
    const std::string version = std::string("Unicode ") + unicode_version + ",";
    ASSERT_NE(data.header.find(version), std::string::npos) << "range list is not for " << version;
    // Guards against a truncated or empty list making the sweep below vacuous.
    ASSERT_GT(data.start_count, 100000u);
    // XID_Start is a subset of XID_Continue, so a list cut off before its continue ranges fails
    // here.
    ASSERT_GT(data.continue_count, data.start_count);

    int mismatches = 0;
    // The cap keeps a badly wrong table from flooding the log. It is tested once per code point,
    // and one code point can add three, so the count can reach 22.
    for (char32_t c = 0; c < code_space_end && mismatches < 20; ++c) {
        const bool want_start = (data.members[c] & start_bit) != 0;
        const bool want_continue = (data.members[c] & continue_bit) != 0;
        if (is_xid_start(c) != want_start) {
            ADD_FAILURE() << hex(c) << ": is_xid_start should be " << want_start;
            ++mismatches;
        }
        if (is_xid_continue(c) != want_continue) {
            ADD_FAILURE() << hex(c) << ": is_xid_continue should be " << want_continue;
            ++mismatches;
        }
        // The tables alone answer for every code point, ASCII included (which
        // the inline rules answer for callers).
        if (xid_start_table(c) != want_start || xid_continue_table(c) != want_continue) {
            ADD_FAILURE() << hex(c) << ": the tables disagree with the data";
            ++mismatches;
        }
    }
}

// The expected answers are written out here, so this test needs no range file and can catch an
// error that the list and the tables share.
TEST(Xid, WellKnownCharacters) {
    struct Case {
        char32_t c;
        bool start;
        bool cont;
        const char* what;
    };
    // Neighbours such as 0x33479 and 0x3347A, or 0xE01EF and 0xE01F0, pin the end of a range: an
    // off-by-one there fails one of the pair.
    const Case cases[] = {
        {U'a', true, true, "ASCII letter"},
        {U'Z', true, true, "ASCII capital"},
        {U'_', false, true, "low line continues only"},
        {U'0', false, true, "digit continues only"},
        {U'9', false, true, "digit continues only"},
        {U'$', false, false, "dollar sign"},
        {U'-', false, false, "hyphen-minus"},
        {U' ', false, false, "space"},
        {U'\0', false, false, "NUL"},
        {0x7F, false, false, "DEL"},
        {0xAA, true, true, "feminine ordinal indicator"},
        {0xB7, false, true, "middle dot continues only"},
        {0xE9, true, true, "e with acute"},
        {0xD7, false, false, "multiplication sign"},
        {0x300, false, true, "combining grave accent continues only"},
        {0x3B1, true, true, "Greek alpha"},
        {0x416, true, true, "Cyrillic zhe"},
        {0x660, false, true, "Arabic-Indic digit zero"},
        {0x200C, false, true, "zero width non-joiner"},
        {0x200D, false, true, "zero width joiner"},
        {0x2118, true, true, "script capital P (Other_ID_Start)"},
        {0x309B, false, false, "katakana-hiragana voiced sound mark (excluded by NFKC closure)"},
        {0x4E2D, true, true, "CJK ideograph"},
        {0xAC00, true, true, "Hangul syllable"},
        {0xFE0F, false, true, "variation selector 16"},
        {0xFEFF, false, false, "byte order mark"},
        {0x1F600, false, false, "emoji"},
        {0x1D7CE, false, true, "mathematical bold digit zero"},
        {0x10940, true, true, "Sidetic letter, new in Unicode 17"},
        {0x1E6C0, true, true, "Tai Yo letter, new in Unicode 17"},
        {0x323B0, true, true, "first ideograph of CJK Extension J, new in Unicode 17"},
        {0x33479, true, true, "last ideograph of CJK Extension J, new in Unicode 17"},
        {0x3347A, false, false, "unassigned after CJK Extension J"},
        {0xE0100, false, true, "variation selector 17"},
        {0xE01EF, false, true, "variation selector 256, highest XID_Continue"},
        {0xE01F0, false, false, "just past the variation selectors"},
    };
    for (const auto& [c, start, cont, what] : cases) {
        EXPECT_EQ(is_xid_start(c), start) << hex(c) << " " << what;
        EXPECT_EQ(is_xid_continue(c), cont) << hex(c) << " " << what;
    }
}

TEST(Xid, ValuesOutsideTheCodeSpaceAreInNeitherSet) {
    // The surrogate limits and 0x10FFFF lie inside the code space but have neither property; the
    // rest lie beyond it. 0xFFFF0041 would pass for 'A' if a lookup kept only the low 16 bits.
    const char32_t values[] = {0xD800,   0xDBFF,     0xDC00,     0xDFFF,     0x10FFFF,  0x110000,
                               0x1FFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF0041};
    for (const char32_t c : values) {
        EXPECT_FALSE(is_xid_start(c)) << hex(c);
        EXPECT_FALSE(is_xid_continue(c)) << hex(c);
        // The tables are called directly too, so they must reject large values themselves and not
        // lean on the inline functions.
        EXPECT_FALSE(xid_start_table(c)) << hex(c);
        EXPECT_FALSE(xid_continue_table(c)) << hex(c);
    }
}

}  // namespace
