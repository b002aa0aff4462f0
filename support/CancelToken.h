#pragma once

#include <atomic>
#include <memory>

namespace ufw {

// The job's view of its caller's cancel flag: it can look, never lower it. So a
// cancel raised before a job starts, or while it derives its key, still counts.
// (std::stop_token does the same, but raising a std::stop_source is not
// async-signal-safe, and the command line raises the flag from a signal handler.)
class CancelToken {
public:
    // A token that is never raised.
    CancelToken();

    // Observes a flag that lives as long as the program (a signal handler's flag).
    [[nodiscard]] static CancelToken observing(const std::atomic<bool>& flag);

    [[nodiscard]] bool isRaised() const noexcept { return _flag->load(std::memory_order_acquire); }

    // For the stages that poll a flag themselves; they only read it.
    [[nodiscard]] const std::atomic<bool>* flag() const noexcept { return _flag.get(); }

private:
    friend class CancelSource;
    explicit CancelToken(std::shared_ptr<const std::atomic<bool>> flag)
        : _flag(std::move(flag))
    { }
    std::shared_ptr<const std::atomic<bool>> _flag;
};

// The front end's side: it raises the cancel request and hands tokens to the job.
// The flag lives as long as the source or any of its tokens.
class CancelSource {
public:
    CancelSource();

    void requestCancel() noexcept { _flag->store(true, std::memory_order_release); }
    [[nodiscard]] bool cancelRequested() const noexcept { return _flag->load(std::memory_order_acquire); }
    [[nodiscard]] CancelToken token() const { return CancelToken(_flag); }

private:
    std::shared_ptr<std::atomic<bool>> _flag;
};

} // namespace ufw
