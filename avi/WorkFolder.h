#pragma once
// A folder of intermediate files (the -t folder of a menu build), used by one
// run at a time. While a run uses it, that run holds the lock of the folder:
// a hidden lock file in it, taken as the temporary file of an output is (see
// PendingOutput.h). A second run into the same folder is refused at once;
// the run that gets the lock first removes what runs that died there left
// behind (they cannot remove anything when killed outright), and says how
// much.
#include "avi/PendingOutput.h"

#include <functional>
#include <string>
#include <string_view>

namespace kova {

class WorkFolder {
public:
    enum class Start {
        Ready,  // locked for this run, leftovers removed
        Busy,   // another live run uses the folder (the cause is noted)
        Failed, // the lock file cannot be made (the cause is noted)
    };

    WorkFolder() = default;
    // Releases the lock and removes its file.
    ~WorkFolder() = default;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Locks folder (which ends in '/'). Once locked, the temporary files of
    // outputs no live run holds are removed, and when a run that died left
    // its lock there, every regular file of that run's owner, made since it
    // began, whose name isLeftover takes.
    Start begin(const std::string& folder, const std::function<bool(std::string_view)>& isLeftover);

    // What begin removed.
    const RemovedFiles& removed() const { return removed_; }

private:
    PendingOutput lock_;
    RemovedFiles removed_;
};

} // namespace kova
