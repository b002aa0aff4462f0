#pragma once

// Internal to the decryption job: the plaintext archive to a descriptor instead
// of an extraction (unfogwinder-cli decrypt --to-stdout).

#include "CancelToken.h"
#include "JobResult.h"
#include "PlaintextStream.h"

namespace ufw::detail {

// Pulls the rest of the file through plaintext.readIn() and writes the plaintext (the
// gzip-compressed tar) to `outputFd` as it comes, while a gzip decoder checks it
// to its end; then closes the file. Damage found after some output was written
// fails as decryptionFailed all the same; a failed write fails as
// finalizationFailed.
[[nodiscard]] JobStep copyThenFinalize(PlaintextStream& plaintext, int outputFd, const CancelToken& cancel);

} // namespace ufw::detail
