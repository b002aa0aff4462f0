#include "ProgressReporter.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ufw::cli {
namespace {

TEST(ProgressReporter, writesOneLinePerNewPercentage)
{
    std::ostringstream err;
    ProgressReporter reporter(err, ProgressReporter::Style::lines);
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
    const std::string half
        = std::string(ProgressReporter::kBarWidth / 2, '#') + std::string(ProgressReporter::kBarWidth / 2, ' ');
    const std::string full(ProgressReporter::kBarWidth, '#');
    EXPECT_EQ(err.str(), "\r[" + empty + "]   0%\r[" + half + "]  50%\r[" + full + "] 100%\n");
}

TEST(ProgressReporter, writesNothingWhenOffOrNeverStarted)
{
    std::ostringstream err;
    ProgressReporter off(err, ProgressReporter::Style::none);
    off.report(10);
    off.finish();
    ProgressReporter bar(err, ProgressReporter::Style::bar);
    bar.finish(); // a job that failed before its first percentage
    EXPECT_EQ(err.str(), "");
}

} // namespace
} // namespace ufw::cli
