#pragma once

#include <cstdint>
#include <ostream>

namespace ufw::cli {

// Shows a job's percentages on standard error: a bar redrawn in place on a
// terminal, otherwise one line "NN%" per new percentage (for logs and scripts).
class ProgressReporter {
public:
    enum class Style { none, bar, lines };

    ProgressReporter(std::ostream& err, Style style)
        : _err(err)
        , _style(style)
    { }

    // Called on the job's thread.
    void report(std::int32_t percentage);
    // Ends the bar's line before anything else is written to the terminal.
    void finish();

    static constexpr int kBarWidth = 40;

private:
    std::ostream& _err;
    Style _style;
    std::int32_t _lastShown = -1;
    bool _barOpen = false;
};

} // namespace ufw::cli
