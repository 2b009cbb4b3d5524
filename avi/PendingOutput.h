#pragma once
// A result file in the making. It is written under a temporary name in the
// folder of its final name and moved over that name only once it is complete
// and closed, so an existing file of that name stays untouched until then and
// a run that fails or is stopped leaves nothing that looks finished.
//
// The temporary name is fixed per output: "." + the file name + ".kovamux-partial".
// It is hidden, it does not end like a media file, and while a run writes it
// that run holds an exclusive lock on it: a second run into the same output
// is refused at once, a file left by a run that died (no lock) is taken over,
// and runs into different outputs of one folder do not meet.
#include <cstdint>
#include <string>

namespace kova {

// Files removed as what runs that are gone left behind.
struct RemovedFiles {
    int count = 0;
    std::uint64_t bytes = 0;
};

// The temporary name of an output.
std::string pendingOutputName(const std::string& finalPath);

class PendingOutput {
public:
    enum class Start {
        Ready,  // the temporary file exists, empty and locked
        Busy,   // another live run is writing this output
        Failed, // the temporary file cannot be made (the cause is noted)
    };

    PendingOutput() = default;
    // A pending file that was neither published nor dropped is dropped.
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Creates (or takes over) and locks the temporary file of finalPath. On
    // Busy and Failed the cause is noted (core/FailureCause.h). Stale
    // temporary files of other outputs in the same folder, left by runs that
    // are gone, are removed on the way (counted in removed when given).
    Start begin(const std::string& finalPath, RemovedFiles* removed = nullptr);

    bool active() const { return fd_ >= 0; }
    // The temporary file to write (empty before begin).
    const std::string& path() const { return temp_; }

    // Moves the temporary file over the final name. False (the cause noted,
    // the temporary file removed) when that fails.
    bool publish();
    // The text with the temporary name replaced by the output's, for
    // messages that name the file being written.
    std::string namingOutput(std::string text) const;
    // Removes the temporary file; nothing else is touched. A failure cause
    // noted meanwhile that names the temporary file names the output instead.
    void drop();

private:
    void release();

    std::string final_;
    std::string temp_;
    int fd_ = -1;
};

} // namespace kova
