#pragma once

#include "PlatformError.h"
#include "UniqueFd.h"

#include <optional>
#include <string>

namespace ufw {

// Crash safety for the jobs' hidden temporary folders. While a temporary folder
// exists, the job keeps an entry for it in a small journal in the user's state
// folder ($XDG_STATE_HOME/unfogwinder/, default ~/.local/state/unfogwinder/): one
// file per job holding the folder's path and who owns it (process id, boot id and
// the process's start time, so a reused process id is never taken for the owner).
// When a process dies without cleaning up (kill -9, power loss), the next start
// of the application or the command line removes what its jobs left behind.
class JobJournal {
public:
    JobJournal() = delete;

    // One journal entry. Removing the entry (destruction or forget()) does not
    // touch the folder: the job removes or trashes the folder itself, then lets
    // the entry go.
    class Entry {
    public:
        Entry() = default;
        ~Entry();
        Entry(Entry&& other) noexcept;
        Entry& operator=(Entry&& other) noexcept;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        // Removes the journal file now (idempotent).
        void forget();
        // Lets the entry go but leaves its journal file, for a folder that could not
        // be removed: a later start, once this process is gone, tries again.
        void keepForLaterStart();
        // False for a default-made entry, after forget(), and when the journal
        // could not be written (the job still runs; it is only not crash-safe).
        [[nodiscard]] bool isRecorded() const { return !_journalFile.empty(); }
        [[nodiscard]] const std::string& journalFile() const { return _journalFile; }

    private:
        friend class JobJournal;
        explicit Entry(std::string journalFile)
            : _journalFile(std::move(journalFile))
        { }
        std::string _journalFile;
    };

    // Records `temporaryFolder` (a path whose last component has the form
    // ".unfogwinder-XXXXXX"; a relative one is made absolute) for the calling
    // process. A journal that cannot be written logs one line and yields an entry
    // that is not recorded.
    [[nodiscard]] static Entry record(const std::string& temporaryFolder);

    // The process an entry belongs to: it is alive when a process with that id
    // runs in the same boot and started at the same moment.
    struct Owner {
        long pid = 0;
        std::string bootId; // /proc/sys/kernel/random/boot_id
        unsigned long long startTime = 0; // clock ticks after boot (/proc/<pid>/stat)
    };
    [[nodiscard]] static Owner currentProcess();
    // As record(), on behalf of `owner`.
    [[nodiscard]] static Entry record(const std::string& temporaryFolder, const Owner& owner);

    // The temporary folder and its entry made together, with no moment at which a
    // crash could leave the folder without an entry: the name is chosen and
    // journalled first, then the folder is created (never reusing an existing item).
    // Same folder as fm::makeItemReplacementDirectory: "<folder of resultPath>/.unfogwinder-XXXXXX".
    // `folder` is the open folder the temporary folder was made in, under `name`:
    // it still finds the temporary folder after that folder was renamed.
    struct RecordedFolder {
        std::string path;
        Entry entry;
        UniqueFd folder;
        std::string name;
    };
    [[nodiscard]] static std::optional<RecordedFolder> makeRecordedItemReplacementDirectory(
        const std::string& resultPath, PlatformError* error);

    // Removes the temporary folders of jobs whose process is gone (only folders
    // named ".unfogwinder-XXXXXX" that are real folders owned by this user, never
    // following a symbolic link), then their journal files. Entries of live
    // processes are kept. Logs one line per removed folder.
    static void removeLeftoversOfDeadJobs();

    // Where the journal lives (created on first use).
    [[nodiscard]] static std::string journalFolder();
};

} // namespace ufw
