#include "avi/WorkFolder.h"

#include "core/FailureCause.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kova {

namespace {
// The name the lock is taken under: its file is ".kovamux-work" + the
// temporary file suffix.
constexpr const char* kLockName = "kovamux-work";
} // namespace

WorkFolder::Start WorkFolder::begin(const std::string& folder, const std::function<bool(std::string_view)>& isLeftover)
{
    removed_ = {};
    // A lock file that is there already was left by a run that died: what
    // it made is newer than its lock. Files of those names that are older,
    // or another user's, are none of its (the folder may be shared, /tmp).
    struct stat lock {};
    const bool deadRun = ::lstat(pendingOutputName(folder + kLockName).c_str(), &lock) == 0 && S_ISREG(lock.st_mode);
    switch (lock_.begin(folder + kLockName, &removed_)) {
    case PendingOutput::Start::Ready: break;
    case PendingOutput::Start::Busy:
        replaceFailureCause("Another run is using the work folder " + folder +
                            " at this moment; wait for it to end or give another folder with -t");
        return Start::Busy;
    case PendingOutput::Start::Failed: {
        // The system's reason, for the folder the user named.
        const std::string cause = failureCause();
        const std::size_t colon = cause.rfind(": ");
        replaceFailureCause("Cannot write in the work folder " + folder +
                            (colon == std::string::npos ? std::string() : cause.substr(colon)) +
                            "; give a folder you can write in with -t");
        return Start::Failed;
    }
    }

    if (!deadRun) return Start::Ready;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return Start::Ready;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!isLeftover(name)) continue;
        const std::string path = folder + std::string(name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != lock.st_uid ||
            st.st_mtim.tv_sec < lock.st_mtim.tv_sec)
            continue;
        if (::unlink(path.c_str()) != 0) continue;
        ++removed_.count;
        removed_.bytes += static_cast<std::uint64_t>(st.st_size);
    }
    ::closedir(dir);
    return Start::Ready;
}

} // namespace kova
