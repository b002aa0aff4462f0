#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

namespace ufw::cli {

// Shows a job's percentages on standard error: a bar redrawn in place on a
// terminal, otherwise one line "NN%" per new percentage (for logs and scripts).
// When the size is unknown (a pipe) it shows the bytes read instead: redrawn in
// place on a terminal, otherwise one line "N bytes" per further MiB.
class ProgressReporter {
public:
    enum class Style { none, bar, lines };

    ProgressReporter(std::ostream& err, Style style)
        : _err(err)
        , _style(style)
    { }

    // Called on the job's thread.
    void report(std::int32_t percentage);
    // Called on the job's thread, for a source whose size is unknown.
    void reportBytes(std::uint64_t bytesRead);
    // A line of its own (a --verbose item), written so that the bar stays below it.
    void writeLine(std::string_view line);
    // Ends the bar's line before anything else is written to the terminal; the
    // lines style shows the last byte count.
    void finish();

    static constexpr int kBarWidth = 40;
    static constexpr std::uint64_t kBytesLineStep = 1024 * 1024;

private:
    std::ostream& _err;
    Style _style;
    void redraw();

    std::int32_t _lastShown = -1;
    std::uint64_t _bytesRead = 0;
    std::uint64_t _bytesShown = 0;
    bool _countsBytes = false;
    bool _barOpen = false;
};

} // namespace ufw::cli
