// The pieces of a job's outcome: the failure texts, the failure record, the
// value-or-error type and the cancel token.

#include "JobResult.h"
#include "CancelToken.h"
#include "ErrorHelper.h"
#include "Expected.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ufw {
namespace {

TEST(JobError, everyErrorHasTheTextUsersKnow)
{
    const std::vector<std::pair<JobError, std::string>> cases = {
        { JobError::unknown, "Unknown error" },
        { JobError::preparationFailed, "Preparation failed" },
        { JobError::decryptionFailed, "Decryption failed" },
        { JobError::finalizationFailed, "Finalization failed" },
        { JobError::noWriteAccess, "No write access to location" },
        { JobError::appUpgradeNeeded, "App upgrade needed (or file corrupted)" },
        { JobError::unsafeItemRefused, "Unsafe item refused" },
        { JobError::notEnoughDiskSpace, "Not enough disk space" },
        { JobError::unableToWriteItem, "Unable to write item" },
        { JobError::cancelled, "Cancelled" },
        { JobError::noFileSupplied, "No file supplied" },
        { JobError::fileDoesNotExist, "File does not exist" },
        { JobError::someFilesDoNotExist, "Some file(s) do not exist" },
        { JobError::filesNotInSameFolder, "Files not in same folder" },
        { JobError::unableToCalculateSize, "Unable to calculate size" },
    };
    // The comparison is exact, so rewording a text or swapping two of them shows up here.
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(failureText(error), text);
    }
}

// A member function is needed to get a class name into the log record. The class and function
// names are not passed in, so they have to come from the place of the call.
struct Finder {
    static Unexpected<JobFailure> findFailure()
    {
        // The percent sign checks that the description is never used as a format string: "% f"
        // would be a valid printf conversion and would garble the text.
        return jobFailure(JobError::finalizationFailed, "Moving 100% failed.");
    }
};

// The counterpart outside any class, this time carrying a platform error. Number 2 is ENOENT on
// Linux.
Unexpected<JobFailure> findFailureInAFreeFunction()
{
    return jobFailure(JobError::preparationFailed, "Free.", PlatformError::fromErrno(2, "open", "/x"));
}

TEST(JobFailure, isLoggedOnceWithTheFunctionThatFoundIt)
{
    {
        test::LogCapture log;
        logJobFailure(Finder::findFailure().error());
        // Creating the failure and logging it give one line together, so creation alone must not
        // write anything.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains(
            "==Error. Class: Finder. Selector: findFailure. Description: Finalization failed: Moving 100% failed.=="));
    }
    {
        // A free function names its file; the platform error's dump follows the record.
        test::LogCapture log;
        logJobFailure(findFailureInAFreeFunction().error());
        EXPECT_TRUE(log.contains("==Error. Class: JobResultTest. Selector: findFailureInAFreeFunction. Description: "
                                 "Preparation failed: Free.=="));
        // The record is one line, and the dump of the platform error accounts for the other ten.
        EXPECT_EQ(log.lines().size(), 11u);
    }
    {
        test::LogCapture log;
        logJobFailure(jobFailure(JobError::cancelled, "Cancelled while unpacking.").error());
        EXPECT_TRUE(log.lines().empty()) << "the user's own request is no failure";
    }
}

TEST(ErrorHelper, functionNamesComeFromTheCompilersSignature)
{
    struct Case {
        const char* signature;
        const char* file;
        const char* className;
        const char* selector;
    };
    // The signatures are in the style of GCC. Template arguments in the return type and qualified
    // parameter types contain colons of their own, which must not be mistaken for the function's
    // name. A function outside any class takes its class name from the file, without folder and
    // extension: cli/main.cpp gives main.
    const Case cases[] = {
        { "bool ufw::detail::FormatReaderRun::readIn(uint8_t**, int64_t*)", "engine/FormatReaderRun.cpp",
            "FormatReaderRun", "readIn" },
        { "ufw::Expected<std::__cxx11::basic_string<char>, ufw::JobFailure> ufw::TopLevelProcessor::decrypt(const "
          "ufw::JobRequest&)",
            "core/TopLevelProcessor.cpp", "TopLevelProcessor", "decrypt" },
        { "void ufw::{anonymous}::removeOrTrash(ufw::{anonymous}::TemporaryFolder&)",
            "engine/DecryptionTopLevelProcessor.cpp", "DecryptionTopLevelProcessor", "removeOrTrash" },
        { "int main()", "cli/main.cpp", "main", "main" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature);
        // A source_location cannot be made with given texts; the parser only needs them.
        const auto name = ErrorHelper::functionNameFrom(c.signature, c.file);
        EXPECT_EQ(name.className, c.className);
        EXPECT_EQ(name.selector, c.selector);
    }
}

TEST(Expected, holdsAValueOrTheError)
{
    // A unique_ptr cannot be copied, so this also shows that the type works with values that can
    // only be moved.
    Expected<std::unique_ptr<int>, JobError> value(std::make_unique<int>(7));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value.value(), 7);
    const Expected<std::unique_ptr<int>, JobError> error = Unexpected(JobError::noWriteAccess);
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error(), JobError::noWriteAccess);
    // Asking for the value of a failed result is a programming error and throws, rather than
    // handing out an empty pointer.
    EXPECT_THROW((void)error.value(), InternalInconsistency);

    // A step without a value counts as successful by default, and the result of jobFailure
    // converts straight into a failed one.
    JobStep done;
    EXPECT_TRUE(done);
    JobStep failed = jobFailure(JobError::decryptionFailed, "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error, JobError::decryptionFailed);
}

TEST(CancelToken, seesTheSourceButCannotLowerIt)
{
    EXPECT_FALSE(CancelToken().isRaised());
    CancelSource source;
    // The token is taken before the request and still sees it, so it reads the shared state and
    // not a snapshot.
    const CancelToken token = source.token();
    EXPECT_FALSE(token.isRaised());
    source.requestCancel();
    EXPECT_TRUE(token.isRaised());
    EXPECT_TRUE(token.flag()->load());

    // A token outlives its source.
    std::optional<CancelToken> kept;
    {
        // The source is destroyed while the token lives on, so the flag cannot be stored inside
        // the source alone.
        CancelSource gone;
        kept = gone.token();
        gone.requestCancel();
    }
    EXPECT_TRUE(kept->isRaised());

    // This token watches a flag that belongs to someone else and no source is involved. Assigning
    // to the flag directly is enough to raise it.
    static std::atomic<bool> signalFlag { false };
    const CancelToken observing = CancelToken::observing(signalFlag);
    EXPECT_FALSE(observing.isRaised());
    signalFlag = true;
    EXPECT_TRUE(observing.isRaised());
}

} // namespace
} // namespace ufw
