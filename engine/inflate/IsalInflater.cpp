#include "IsalInflater.h"

#include "GzipMemberLoop.h"
#include "IsalInflateCall.h"
#include "ParallelInflater.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifdef UFW_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace ufw {

#ifdef UFW_HAVE_ISAL
namespace {

constexpr std::size_t kFlagsOffset = 3;
// Header flag bits that RFC 1952 reserves; igzip ignores them, zlib (and gzip) refuse them.
constexpr std::uint8_t kReservedFlags = 0xe0;

std::string textOfStatus(int status)
{
    switch (status) {
    case ISAL_INVALID_BLOCK:
        return "invalid deflate block";
    case ISAL_INVALID_SYMBOL:
        return "invalid deflate symbol";
    case ISAL_INVALID_LOOKBACK:
        return "invalid distance too far back";
    case ISAL_INVALID_WRAPPER:
        return "incorrect gzip header";
    case ISAL_UNSUPPORTED_METHOD:
        return "unknown compression method";
    case ISAL_INCORRECT_CHECKSUM:
        return "incorrect data check";
    default:
        return fmt::format("igzip status {}", status);
    }
}

// Member boundaries, zero padding and the end-of-stream rule are the shared
// loop's; only the decoding of one member is ISA-L's.
class IsalInflater final : public detail::GzipMemberInflater<IsalInflater> {
public:
    IsalInflater()
        : _state(static_cast<inflate_state*>(std::aligned_alloc(64, roundedStateSize())))
    {
        if (_state != nullptr) {
            resetForMember();
        }
    }
    ~IsalInflater() override { std::free(_state); }
    IsalInflater(const IsalInflater&) = delete;
    IsalInflater& operator=(const IsalInflater&) = delete;

    [[nodiscard]] bool isReady() const { return _state != nullptr; }

private:
    friend class detail::GzipMemberLoop;
    using Step = detail::GzipMemberLoop::Step;

    bool startMember(std::string& /*errorText*/)
    {
        resetForMember();
        return true;
    }

    Step decodeInMember(std::span<const std::uint8_t> input, std::span<std::uint8_t> room)
    {
        Step step;
        step.outcome = Step::Outcome::failed;
        if (_memberOffset <= kFlagsOffset && input.size() > kFlagsOffset - _memberOffset
            && (input[kFlagsOffset - _memberOffset] & kReservedFlags) != 0) {
            step.errorText = "unknown header flags set";
            return step;
        }
        const detail::IsalInflateCall call = detail::callIsalInflate(*_state, input, room);
        const int status = call.status;
        if (call.overran) {
            // Nothing of what igzip claims to have taken is input it took.
            step.errorText = status < 0 ? textOfStatus(status) : "gzip decoder took more input than it was given";
            return step;
        }
        step.consumed = call.consumed;
        step.produced = call.produced;
        _memberOffset += step.consumed;
        keepTail(input.first(step.consumed));
        if (status == ISAL_INCORRECT_CHECKSUM) {
            step.errorText = checksumFailureText();
        } else if (status < 0 || status == ISAL_NEED_DICT) {
            step.errorText = textOfStatus(status);
        } else if (_state->block_state == ISAL_BLOCK_FINISH) {
            step.outcome = Step::Outcome::memberEnded;
        } else if (step.consumed == 0 && step.produced == 0) {
            step.outcome = Step::Outcome::stalled;
        } else {
            step.outcome = Step::Outcome::progressed;
        }
        return step;
    }

    static std::size_t roundedStateSize() { return (sizeof(inflate_state) + 63) / 64 * 64; }

    void resetForMember()
    {
        isal_inflate_init(_state);
        _memberOffset = 0;
        // Parse the gzip header and check the CRC-32 and length trailer.
        _state->crc_flag = ISAL_GZIP;
    }

    // The last eight bytes taken: at a trailer check, the stored CRC-32 and length.
    void keepTail(std::span<const std::uint8_t> taken)
    {
        if (taken.size() >= _tail.size()) {
            std::copy(taken.end() - static_cast<std::ptrdiff_t>(_tail.size()), taken.end(), _tail.begin());
        } else {
            std::rotate(_tail.begin(), _tail.begin() + static_cast<std::ptrdiff_t>(taken.size()), _tail.end());
            std::copy(taken.begin(), taken.end(), _tail.end() - static_cast<std::ptrdiff_t>(taken.size()));
        }
    }

    // igzip has one status for every check; the texts are zlib's, which tells them apart.
    [[nodiscard]] std::string checksumFailureText() const
    {
        const auto state = _state->block_state;
        const bool atTrailer
            = state == ISAL_BLOCK_INPUT_DONE || state == ISAL_CHECKSUM_CHECK || state == ISAL_BLOCK_FINISH;
        if (!atTrailer) {
            return "header crc mismatch";
        }
        const auto word = [this](std::size_t at) {
            return static_cast<std::uint32_t>(_tail[at]) | static_cast<std::uint32_t>(_tail[at + 1]) << 8
                | static_cast<std::uint32_t>(_tail[at + 2]) << 16 | static_cast<std::uint32_t>(_tail[at + 3]) << 24;
        };
        if (word(0) == _state->crc) {
            return "incorrect length check";
        }
        return "incorrect data check";
    }

    inflate_state* _state;
    std::size_t _memberOffset = 0; // input bytes of the current member taken so far
    std::array<std::uint8_t, 8> _tail {};
};

} // namespace
#endif

std::unique_ptr<Inflater> makeIsalInflater()
{
#ifdef UFW_HAVE_ISAL
    auto inflater = std::make_unique<IsalInflater>();
    if (!inflater->isReady()) {
        return nullptr;
    }
    return inflater;
#else
    return nullptr;
#endif
}

std::unique_ptr<Inflater> makePreferredInflater(unsigned writerCount, ThreadBudget* threadBudget)
{
    // With a single writer, the writer is the slower stage on most archives:
    // decoding in parallel would cost memory and cores for nothing.
    const char* parallel = std::getenv("UFW_ENGINE_PARALLEL_INFLATE");
    const bool forcedOn = parallel != nullptr && std::string_view(parallel) == "1";
    const bool forcedOff = parallel != nullptr && std::string_view(parallel) == "0";
    if (forcedOn || (writerCount > 1 && !forcedOff)) {
        ParallelInflaterLayout layout = defaultParallelInflaterLayout();
        layout.threadBudget = threadBudget;
        if (forcedOn) {
            // Even where the machine is small (the budget still has the last word).
            layout.workerCount = std::max(layout.workerCount, 2U);
        }
        if (auto inflater = makeParallelInflater(layout)) {
            return inflater;
        }
    }
    const char* choice = std::getenv("UFW_ENGINE_INFLATER");
    if (choice == nullptr || std::string_view(choice) != "zlib") {
        if (auto inflater = makeIsalInflater()) {
            return inflater;
        }
    }
    return makeZlibInflater();
}

} // namespace ufw
