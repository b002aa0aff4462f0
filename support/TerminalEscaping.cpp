/*
 * Makes text printable by walking it one UTF-8 sequence at a time. wellFormedSequenceLength()
 * measures the sequence at the current position, and escaped() then either copies it whole or
 * writes each of its bytes in octal. The two public functions differ only in whether line feeds
 * and tabs are kept.
 */
#include "TerminalEscaping.h"

namespace ufw {
namespace {

void appendOctal(std::string& out, unsigned char byte)
{
    // Three digits of 3, 3 and 2 bits: 0x1b gives 0, 3, 3, so "\033".
    out += '\\';
    out += static_cast<char>('0' + ((byte >> 6) & 07));
    out += static_cast<char>('0' + ((byte >> 3) & 07));
    out += static_cast<char>('0' + (byte & 07));
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xc0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when
// it is not one (Unicode's table of well-formed byte sequences: no overlong
// forms, no surrogates, nothing above U+10FFFF).
std::size_t wellFormedSequenceLength(std::string_view text)
{
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unchecked, so the text must not be empty; the loop in escaped() ensures
    // that.
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    // 0xc0 and 0xc1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) {
            // After 0xe0, a second byte below 0xa0 would encode a value under U+0800, which fits
            // in two bytes.
            low = 0xa0;
        } else if (lead == 0xed) {
            high = 0x9f;
        }
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) {
            low = 0x90;
        } else if (lead == 0xf4) {
            high = 0x8f;
        }
    } else {
        return 0;
    }
    // The size test comes first, so a sequence cut off at the end is rejected before its second
    // byte is read.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(byte(i))) {
            return 0;
        }
    }
    return length;
}

std::string escaped(std::string_view text, bool keepLineBreaks)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = wellFormedSequenceLength(text.substr(i));
        if (length == 0) {
            appendOctal(out, lead); // one byte of invalid UTF-8 (or a raw C1 control)
            // Moves on by a single byte, so what follows is judged afresh: 0xe2 followed by "A"
            // gives "\342A".
            ++i;
            continue;
        }
        const bool c0OrDelete = length == 1 && (lead < 0x20 || lead == 0x7f);
        const bool keptBreak = keepLineBreaks && (lead == '\n' || lead == '\t');
        // U+0080 to U+009F are encoded as 0xc2 and a second byte of 0x80 to 0x9f; from 0xa0 on,
        // the characters are printable ones.
        const bool c1 = length == 2 && lead == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
        if ((c0OrDelete && !keptBreak) || c1) {
            for (std::size_t k = 0; k < length; ++k) {
                appendOctal(out, static_cast<unsigned char>(text[i + k]));
            }
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

} // namespace

std::string escapedForTerminal(std::string_view name)
{
    return escaped(name, false);
}

std::string escapedForLog(std::string_view text)
{
    return escaped(text, true);
}

} // namespace ufw
