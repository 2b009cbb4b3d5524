#pragma once
// What the run driver asks of the project side in menu construction: the
// temporary directory for the intermediate media, loading an authoring
// project, generating the interactive media file from it, and releasing it.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

struct Project;

// Longest temporary directory accepted, in UTF-16 units, separator included.
inline constexpr std::size_t kMaxTempDirectoryLength = 518;

// Keeps a process-wide copy of the temporary directory, with a '/' appended
// when it does not end in one. Returns 0, or -1 (changing nothing) when the
// text is empty or longer than kMaxTempDirectoryLength.
int setTempDirectory(const std::string& directory);
// The directory set, or the system's temporary directory when none was set;
// always ends in '/'.
std::string tempDirectory();
// Whether a name in the temporary directory is one of the temporary files a
// menu build makes there and removes when it ends: what a build that was
// killed leaves behind. The models and header menu files a build keeps
// there for inspection are not among them.
bool isTemporaryWorkFile(std::string_view name);

// The background video of an automatic header menu for the next
// generateMediaFile; empty (the default) builds none.
void setHeaderMenuBackground(const std::string& path);
const std::string& headerMenuBackground();

// Loads the project file. Returns a project handle (0 or more), or a
// negative value; errorText then holds a description when one is known and
// is empty otherwise.
int loadProject(const std::string& path, std::string& errorText);

// Checks the project file as loadProject and generateMediaFile would, as far
// as that needs none of its media muxed: its elements and names, the files
// it names (that they exist and are files; media files are read), and every
// name its menus use. Nothing is written. 0, or a negative value with
// errorText (and the project failure notes) as loadProject or
// generateMediaFile would give them; the project's warnings are printed only
// then.
int checkProjectFile(const std::string& path, std::string& errorText);

// Builds the interactive media file of a loaded project into output.
// Returns 0 or more on success, a negative value (and possibly a text) on
// failure. May throw KovaException.
int generateMediaFile(int handle, const std::string& output, std::string& errorText);

// Frees what a successful loadProject holds. -1 for an unknown handle.
int releaseProject(int handle);

// Why loading or building a project failed, one line per failure, where the
// result and its text alone would not say: the element and its file, the
// multiplexer's code name and its message, for example
// "OverlayMedia overlay/main.txt in Menu Main: KOVAMUX_SUBTITLE_SIZE_MISMATCH
// subtitle frame 258x22 differs from the menu video 640x480". Lines gather
// as failures happen; takeProjectFailureNotes hands them out (oldest first)
// and starts afresh.
void noteProjectFailure(std::string line);
// A warning about the project that does not stop the build (a repeated
// attribute, a replaced translation): printed on its own line at once.
void noteProjectWarning(const std::string& line);
std::vector<std::string> takeProjectFailureNotes();

// While one lives, project warnings are kept instead of printed: for a pass
// over a project whose warnings a later pass says again. release() prints
// those kept so far; the rest go with it.
class HeldProjectWarnings {
public:
    HeldProjectWarnings();
    ~HeldProjectWarnings();
    HeldProjectWarnings(const HeldProjectWarnings&) = delete;
    HeldProjectWarnings& operator=(const HeldProjectWarnings&) = delete;
    void release();

private:
    std::vector<std::string>* outer_;
    std::vector<std::string> kept_;
};

// The handle table behind the functions above.
int registerProject(std::unique_ptr<Project> project); // the new handle
Project* projectForHandle(int handle);                 // null when unknown

} // namespace kova
