#include "avi/PendingOutput.h"

#include "core/FailureCause.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kova {

namespace {

constexpr std::string_view kPendingSuffix = ".kovamux-partial";

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isPendingName(std::string_view name)
{
    return name.size() > 1 + kPendingSuffix.size() && name.front() == '.' &&
           name.substr(name.size() - kPendingSuffix.size()) == kPendingSuffix;
}

// Whether the descriptor still is the file that path names (a run that
// finished meanwhile renamed or removed the file we locked).
bool stillNamed(int fd, const std::string& path)
{
    struct stat byFd {};
    struct stat byName {};
    return ::fstat(fd, &byFd) == 0 && ::lstat(path.c_str(), &byName) == 0 && byFd.st_dev == byName.st_dev &&
           byFd.st_ino == byName.st_ino;
}

// Removes the temporary files in folder that no live run holds.
void removeStalePending(const std::string& folder, const std::string& keep, RemovedFiles* removed)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!isPendingName(name) || name == keep) continue;
        const std::string path = folder + std::string(name);
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            stillNamed(fd, path) && ::unlink(path.c_str()) == 0 && removed) {
            ++removed->count;
            removed->bytes += static_cast<std::uint64_t>(st.st_size);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace

std::string pendingOutputName(const std::string& finalPath)
{
    return folderOf(finalPath) + "." + nameOf(finalPath) + std::string(kPendingSuffix);
}

PendingOutput::~PendingOutput()
{
    if (active()) drop();
}

PendingOutput::Start PendingOutput::begin(const std::string& finalPath, RemovedFiles* removed)
{
    if (active()) drop();
    final_ = finalPath;
    temp_ = pendingOutputName(finalPath);
    // The file is opened without truncating: another run may be writing it.
    // Only once the lock is ours is it emptied, and only when the name still
    // leads to it; otherwise the run that had it finished meanwhile and the
    // name is free again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) {
            noteSystemFailure("Cannot create the temporary file " + temp_ + " for " + final_, errno);
            return Start::Failed;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            noteFailureCause("Cannot create the temporary file " + temp_ + " for " + final_ +
                             ": something that is not a file has that name; remove it");
            return Start::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                noteFailureCause("Another run is writing " + final_ +
                                 " at this moment; wait for it to end or choose another output");
                return Start::Busy;
            }
            noteSystemFailure("Cannot lock the temporary file " + temp_, error);
            return Start::Failed;
        }
        if (!stillNamed(fd, temp_)) {
            ::close(fd);
            continue;
        }
        // Emptied only when something is left in it: truncating a file
        // makes some file systems write it out at once when it is closed.
        if (st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
            const int error = errno;
            ::unlink(temp_.c_str());
            ::close(fd);
            noteSystemFailure("Cannot empty the temporary file " + temp_, error);
            return Start::Failed;
        }
        fd_ = fd;
        removeStalePending(folderOf(final_), nameOf(temp_), removed);
        return Start::Ready;
    }
    noteFailureCause("Cannot create the temporary file " + temp_ + " for " + final_ +
                     ": other runs keep taking that name");
    return Start::Failed;
}

bool PendingOutput::publish()
{
    if (!active()) return false;
    // The name must still lead to our file: nothing else is moved over a
    // user's file.
    if (!stillNamed(fd_, temp_)) {
        noteFailureCause("The temporary file " + temp_ + " was removed or replaced while " + final_ +
                         " was written; nothing was published");
        release();
        return false;
    }
    if (::rename(temp_.c_str(), final_.c_str()) != 0) {
        const int error = errno;
        noteSystemFailure("Cannot move the finished file " + temp_ + " to " + final_, error);
        drop();
        return false;
    }
    release();
    return true;
}

void PendingOutput::drop()
{
    if (active() && stillNamed(fd_, temp_)) ::unlink(temp_.c_str());
    // A cause noted while the file was written names the output the user
    // asked for, not the temporary name that is gone now.
    if (active()) {
        std::string cause = namingOutput(failureCause());
        if (cause != failureCause()) replaceFailureCause(std::move(cause));
    }
    release();
}

std::string PendingOutput::namingOutput(std::string text) const
{
    if (temp_.empty()) return text;
    for (std::size_t at = 0; (at = text.find(temp_, at)) != std::string::npos; at += final_.size())
        text.replace(at, temp_.size(), final_);
    return text;
}

void PendingOutput::release()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

} // namespace kova
