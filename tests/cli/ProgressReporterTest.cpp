/*
 * Checks the exact characters the reporter writes for its three styles: one line per value, a bar
 * redrawn in place, and none. Values go in through report or reportBytes, and finish closes the
 * display. All output goes to a string stream, so carriage returns and erase sequences can be
 * compared too.
 */
#include "ProgressReporter.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

namespace ufw::cli {
namespace {

TEST(ProgressReporter, writesOneLinePerNewPercentage)
{
    std::ostringstream err;
    ProgressReporter reporter(err, ProgressReporter::Style::lines);
    // The repeated 3, the step back to 2, the second 100 and the 120 write nothing, which leaves
    // four lines.
    for (int percentage : { 0, 3, 3, 2, 50, 100, 100, 120 }) {
        reporter.report(percentage);
    }
    reporter.finish();
    EXPECT_EQ(err.str(), "0%\n3%\n50%\n100%\n");
}

TEST(ProgressReporter, redrawsOneBarAndEndsItsLine)
{
    std::ostringstream err;
    ProgressReporter reporter(err, ProgressReporter::Style::bar);
    reporter.report(0);
    reporter.report(50);
    reporter.report(100);
    reporter.finish();
    const std::string empty(ProgressReporter::kBarWidth, ' ');
    // Two halves fill the bar only if kBarWidth is even.
    const std::string half
        = std::string(ProgressReporter::kBarWidth / 2, '#') + std::string(ProgressReporter::kBarWidth / 2, ' ');
    const std::string full(ProgressReporter::kBarWidth, '#');
    EXPECT_EQ(err.str(), "\r[" + empty + "]   0%\r[" + half + "]  50%\r[" + full + "] 100%\n");
}

TEST(ProgressReporter, countsBytesWhenTheSizeIsUnknown)
{
    std::ostringstream err;
    ProgressReporter reporter(err, ProgressReporter::Style::lines);
    constexpr std::uint64_t kStep = ProgressReporter::kBytesLineStep;
    // A count is shown once it is at least a full step past the last one shown: kStep, then 2 *
    // kStep + 1. The last count is only 4 more, so it waits for finish.
    for (std::uint64_t bytes : { kStep / 2, kStep, kStep, kStep + 1, 2 * kStep + 1, 2 * kStep + 5 }) {
        reporter.reportBytes(bytes);
    }
    reporter.finish(); // the last count, not yet shown
    EXPECT_EQ(err.str(), fmt::format("{} bytes\n{} bytes\n{} bytes\n", kStep, 2 * kStep + 1, 2 * kStep + 5));

    std::ostringstream terminal;
    ProgressReporter bar(terminal, ProgressReporter::Style::bar);
    bar.reportBytes(512);
    // 1572864 bytes, which is 1.5 MiB. The erase sequence after each text removes what a longer
    // one before it left.
    bar.reportBytes(3 * 1024 * 1024 / 2);
    bar.finish();
    EXPECT_EQ(terminal.str(), "\r512 bytes read\033[K\r1.5 MiB read\033[K\n");
}

TEST(ProgressReporter, keepsTheBarBelowLinesOfTheirOwn)
{
    std::ostringstream err;
    ProgressReporter bar(err, ProgressReporter::Style::bar);
    bar.writeLine("before");
    bar.report(100);
    // With a bar on screen the line is erased first, the text is written, and the bar is drawn
    // again below it.
    bar.writeLine("item");
    bar.finish();
    const std::string full = "\r[" + std::string(ProgressReporter::kBarWidth, '#') + "] 100%";
    EXPECT_EQ(err.str(), "before\n" + full + "\r\033[Kitem\n" + full + "\n");

    std::ostringstream lines;
    // This style turns off the progress only; lines are still written.
    ProgressReporter plain(lines, ProgressReporter::Style::none);
    plain.writeLine("item");
    EXPECT_EQ(lines.str(), "item\n");
}

TEST(ProgressReporter, writesNothingWhenOffOrNeverStarted)
{
    std::ostringstream err;
    ProgressReporter off(err, ProgressReporter::Style::none);
    off.report(10);
    off.finish();
    ProgressReporter bar(err, ProgressReporter::Style::bar);
    // No bar was drawn, so there is no line to end.
    bar.finish(); // a job that failed before its first percentage
    EXPECT_EQ(err.str(), "");
}

} // namespace
} // namespace ufw::cli
