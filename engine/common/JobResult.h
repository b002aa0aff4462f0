#pragma once

#include "Expected.h"
#include "JobError.h"
#include "PlatformError.h"
#include "SourceLocation.h"

#include <optional>
#include <string>

namespace ufw {

// A failed job: what the user is told (`error`), and for the log what went
// wrong, where it was found and the platform's own error, if any. Made where the
// failure is found; logged once, where the job hands its result back.
struct JobFailure {
    JobError error = JobError::unknown;
    std::string description;
    SourceLocation where;
    std::optional<PlatformError> platformError;
    // unsafeItemRefused: the refused entry's name, control characters escaped.
    std::string refusedEntry;
    // What a terminal adds after the text, when there is more to say: the
    // entry that could not be written and the system's reason, or whether a
    // decryption failed on the password or on damaged data.
    std::string detail;

    [[nodiscard]] std::string_view text() const { return failureText(error); }
};

// The details of decryptionFailed: the early password check found the
// password wrong, or the data turned out damaged later on.
inline constexpr std::string_view kWrongPasswordDetail = "wrong password";
inline constexpr std::string_view kDamagedDataDetail = "the data is damaged";

// A failure of kind `error` found here (the caller's function).
[[nodiscard]] inline Unexpected<JobFailure> jobFailure(JobError error, std::string description,
    std::optional<PlatformError> platformError = std::nullopt, const SourceLocation& where = SourceLocation::current())
{
    return Unexpected<JobFailure>(
        JobFailure { error, std::move(description), where, std::move(platformError), {}, {} });
}

// The one log record of a failure, "==Error. Class: …. Selector: …. Description:
// <text>: <description>==", naming the function that found it, then the platform
// error's dump, if any. A cancellation is not logged.
void logJobFailure(const JobFailure& failure);

// A whole job: the absolute path of the result (the single item, or the folder of
// several), or why there is none.
using JobResult = Expected<std::string, JobFailure>;

// One step of a job, which either worked or says why not.
using JobStep = Expected<void, JobFailure>;

} // namespace ufw
