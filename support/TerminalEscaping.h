#pragma once

#include <string>
#include <string_view>

namespace ufw {

// A name from an archive or from the user, made safe to print on a terminal and
// in a log line: every C0 control, DEL, every C1 control (as a raw byte or as
// UTF-8, U+0080 to U+009F) and every byte of invalid UTF-8 becomes a backslash
// and three octal digits, as GNU tar prints them ("\033", "\233", "\302\233").
// Valid UTF-8 otherwise passes unchanged ("café" stays "café").
[[nodiscard]] std::string escapedForTerminal(std::string_view name);

// The same, except that line feeds and tabs stay: for whole log texts, whose
// line breaks are the writer's own.
[[nodiscard]] std::string escapedForLog(std::string_view text);

} // namespace ufw
