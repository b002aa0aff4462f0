#include "ProgressReporter.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace ufw::cli {

void ProgressReporter::report(std::int32_t percentage)
{
    percentage = std::clamp(percentage, 0, 100);
    if (_style == Style::none || percentage <= _lastShown) {
        return;
    }
    _lastShown = percentage;
    if (_style == Style::lines) {
        _err << percentage << "%\n" << std::flush;
        return;
    }
    const int filled = percentage * kBarWidth / 100;
    _err << fmt::format("\r[{}{}] {:3d}%", std::string(static_cast<std::size_t>(filled), '#'),
        std::string(static_cast<std::size_t>(kBarWidth - filled), ' '), percentage)
         << std::flush;
    _barOpen = true;
}

void ProgressReporter::finish()
{
    if (_barOpen) {
        _err << '\n' << std::flush;
        _barOpen = false;
    }
}

} // namespace ufw::cli
