#pragma once

// Internal to the decryption job: the job joins the two ends of the pipeline,
// the format reader that produces plaintext and the extraction that takes it.

#include "CancelToken.h"
#include "ItemBlock.h"
#include "JobResult.h"
#include "PlaintextStream.h"

#include <string>

namespace ufw::detail {

// Pulls the rest of the file through plaintext.readIn() into an archive extraction
// in `temporaryFolder`, then closes the file. On a failure releases the
// stages; a refused entry fails as unsafeItemRefused, anything else in the
// extraction as decryptionFailed. `writerCount` threads write the items;
// `itemBlock` (may be empty) hears the name of each entry taken.
[[nodiscard]] JobStep extractThenFinalize(PlaintextStream& plaintext, const std::string& temporaryFolder,
    const CancelToken& cancel, unsigned writerCount, const ItemBlock& itemBlock = {});

} // namespace ufw::detail
