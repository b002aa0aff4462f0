#include "ProgressReporter.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace ufw::cli {
namespace {

// "12.3 MiB" and the like, for the bar.
std::string sizeText(std::uint64_t bytes)
{
    constexpr const char* kUnits[] = { "KiB", "MiB", "GiB", "TiB" };
    if (bytes < 1024) {
        return fmt::format("{} bytes", bytes);
    }
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

} // namespace

void ProgressReporter::report(std::int32_t percentage)
{
    percentage = std::clamp(percentage, 0, 100);
    if (_style == Style::none || percentage <= _lastShown) {
        return;
    }
    _lastShown = percentage;
    if (_style == Style::lines) {
        _err << fmt::format("{}%\n", percentage) << std::flush;
        return;
    }
    redraw();
}

void ProgressReporter::reportBytes(std::uint64_t bytesRead)
{
    if (_style == Style::none || bytesRead <= _bytesRead) {
        return;
    }
    _countsBytes = true;
    _bytesRead = bytesRead;
    if (_style == Style::lines) {
        if (_bytesRead >= _bytesShown + kBytesLineStep) {
            _bytesShown = _bytesRead;
            _err << fmt::format("{} bytes\n", _bytesRead) << std::flush;
        }
        return;
    }
    redraw();
}

void ProgressReporter::redraw()
{
    if (_countsBytes) {
        // "\033[K" clears what a longer earlier text left on the line.
        _err << fmt::format("\r{} read\033[K", sizeText(_bytesRead)) << std::flush;
    } else {
        const int filled = _lastShown * kBarWidth / 100;
        _err << fmt::format("\r[{}{}] {:3d}%", std::string(static_cast<std::size_t>(filled), '#'),
            std::string(static_cast<std::size_t>(kBarWidth - filled), ' '), _lastShown)
             << std::flush;
    }
    _barOpen = true;
}

void ProgressReporter::writeLine(std::string_view line)
{
    // One insertion, so one write: log lines from other threads never land
    // inside it.
    if (_barOpen) {
        _err << fmt::format("\r\033[K{}\n", line);
        redraw();
        return;
    }
    _err << fmt::format("{}\n", line) << std::flush;
}

void ProgressReporter::finish()
{
    if (_barOpen) {
        _err << '\n' << std::flush;
        _barOpen = false;
    }
    if (_style == Style::lines && _countsBytes && _bytesRead > _bytesShown) {
        _bytesShown = _bytesRead;
        _err << fmt::format("{} bytes\n", _bytesRead) << std::flush;
    }
}

} // namespace ufw::cli
