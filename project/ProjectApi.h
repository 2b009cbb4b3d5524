#pragma once
// What the run driver asks of the project side in menu construction: the
// temporary directory for the intermediate media, loading an authoring
// project, generating the interactive media file from it, and releasing it.
#include <cstddef>
#include <string>

namespace kova {

// Longest temporary directory accepted, in UTF-16 units, separator included.
inline constexpr std::size_t kMaxTempDirectoryLength = 518;

// Keeps a process-wide copy of the temporary directory (which ends in the
// path separator). Returns 0, or a negative value when the text is empty or
// longer than kMaxTempDirectoryLength.
int setTempDirectory(const std::string& directory);
const std::string& tempDirectory();

// Loads the project file. Returns a project handle (0 or more), or a
// negative value; errorText then holds a description when one is known and
// is empty otherwise.
int loadProject(const std::string& path, std::string& errorText);

// Builds the interactive media file of a loaded project into output.
// Returns 0 or more on success, a negative value (and possibly a text) on
// failure. May throw KovaException.
int generateMediaFile(int handle, const std::string& output, std::string& errorText);

// Frees what a successful loadProject holds.
void releaseProject(int handle);

} // namespace kova
