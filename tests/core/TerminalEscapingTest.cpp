/*
 * Pins down which bytes of a file name or log text are replaced by a backslash and three octal
 * digits before they reach a terminal. Control characters and bytes that are not valid UTF-8 are
 * replaced, one escape per byte, while valid printable text in other scripts passes unchanged. The
 * log variant differs in letting line feeds and tabs through.
 */
#include "TerminalEscaping.h"

#include <gtest/gtest.h>

#include <string>

namespace ufw {
namespace {

struct EscapingCase {
    const char* label;
    std::string name;
    std::string expected;
};

TEST(terminal_escaping, escapes_controls_and_invalid_utf8_as_octal_and_keeps_the_rest)
{
    using namespace std::string_literals;
    // The octal digits are the byte's value: 0x9b is 155, or 2*64 + 3*8 + 3, hence \233. The CSI
    // literals are split before "2J" because a hex escape swallows the hex digits that follow it,
    // and the NUL case needs the s suffix or the string would end after "a".
    const EscapingCase cases[] = {
        { "plain ASCII", "notes/readme.txt", "notes/readme.txt" },
        { "empty", "", "" },
        { "space, backslash and punctuation", "a b\\c~!", "a b\\c~!" },
        { "line feed", "line\nbreak", "line\\012break" },
        { "tab and carriage return", "a\tb\rc", "a\\011b\\015c" },
        { "NUL byte", "a\0b"s, "a\\000b" },
        { "ESC sequence", "red\x1b[31m", "red\\033[31m" },
        { "every C0 edge", "\x01\x1f ", "\\001\\037 " },
        { "DEL", "a\x7f", "a\\177" },
        { "raw C1 CSI byte",
            "a\x9b"
            "2J",
            "a\\2332J" },
        { "raw C1 edges", "\x80\x9f", "\\200\\237" },
        { "UTF-8 C1 CSI (U+009B)",
            "a\xc2\x9b"
            "2J",
            "a\\302\\2332J" },
        { "UTF-8 C1 edges (U+0080, U+009F)", "\xc2\x80\xc2\x9f", "\\302\\200\\302\\237" },
        { "U+00A0 is no control", "\xc2\xa0", "\xc2\xa0" },
        { "accented letters", "café.txt", "café.txt" },
        { "folder and file", "Été à Paris.jpg", "Été à Paris.jpg" },
        { "CJK", "日本語", "日本語" },
        { "four-byte emoji", "\xf0\x9f\x94\x92", "\xf0\x9f\x94\x92" },
        { "highest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf" },
        { "Latin-1 byte (invalid UTF-8)", "caf\xe9.txt", "caf\\351.txt" },
        { "lone continuation byte", "a\xa9z", "a\\251z" },
        { "truncated sequence at the end", "ab\xe2\x82", "ab\\342\\202" },
        { "truncated sequence before ASCII", "\xe2\x82x", "\\342\\202x" },
        { "overlong slash", "\xc0\xaf", "\\300\\257" },
        { "overlong three bytes", "\xe0\x80\xaf", "\\340\\200\\257" },
        { "surrogate", "\xed\xa0\x80", "\\355\\240\\200" },
        { "above U+10FFFF", "\xf4\x90\x80\x80", "\\364\\220\\200\\200" },
        { "F5 lead", "\xf5\x80", "\\365\\200" },
        { "FF byte", "\xff", "\\377" },
        { "mixed", "Ü\x1b\xc2\x9b\xff.txt", "Ü\\033\\302\\233\\377.txt" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapedForTerminal(c.name), c.expected) << c.label;
    }
}

TEST(terminal_escaping, output_is_printable_and_escaping_twice_changes_nothing)
{
    const std::string hostile = "\x1b]0;title\x07\x9b\xc2\x9b\xe9\n";
    const std::string once = escapedForTerminal(hostile);
    // The range holds for this input because it contains no valid non-ASCII letters; those would
    // be kept as they are and fail the check.
    for (const char c : once) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte >= 0x20 && byte < 0x7f) << static_cast<int>(byte);
    }
    // A backslash is not escaped itself, so the second pass finds only printable ASCII and has
    // nothing to replace.
    EXPECT_EQ(escapedForTerminal(once), once);
}

TEST(terminal_escaping, log_texts_keep_their_line_breaks_and_tabs_only)
{
    EXPECT_EQ(escapedForLog("first\n\tsecond"), "first\n\tsecond");
    // A carriage return gets no exemption, since it could move the cursor back over text already
    // written.
    EXPECT_EQ(escapedForLog("a\rb\x1b[2J\xc2\x9b\x9b"), "a\\015b\\033[2J\\302\\233\\233");
    EXPECT_EQ(escapedForLog("café"), "café");
}

} // namespace
} // namespace ufw
