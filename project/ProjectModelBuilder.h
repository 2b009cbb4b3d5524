#pragma once
// Turning a loaded project into its output file. A project with one title
// and no menus is muxed straight into the output; a project with menus
// becomes a menu model (written as "<output without extension>.v1.xml") and
// one temporary media file per title and per menu, which the interactive
// media file generator lays out; a project that only names a model file is
// handed to the generator as it is.
#include "mux/MuxEngine.h"

#include <functional>
#include <string>

namespace kova {

struct Project;
struct ProjectStream;
enum class ProjectStreamType : int;

// The generator call: (model file list, temporary directory, output path,
// header menu background, progress callback, its context, log file name,
// check flag), as generateKovaMediaFile takes them. Failures are thrown as
// KovaException.
using MediaFileGenerator = std::function<void(const std::string& modelFileList, const std::string& tempDirectory,
                                              const std::string& outputPath, const std::string& headerMenuBackground,
                                              MuxProgressCallback progress, void* progressContext,
                                              const std::string& logFileName, bool check)>;

// generateMediaFile of a project with the generator given. Returns 0, or a
// negative code with errorText set to the message of the failure (empty for
// the failures without one). Every temporary media file made on the way is
// removed before returning, whatever the outcome. Exceptions of the
// generator and of writing the model pass through.
int generateMediaFile(const Project& project, const std::string& output, std::string& errorText,
                      const MediaFileGenerator& generator);

// The checks of a project that need none of its media muxed: a project of
// several titles has menus, and every name its menus' events use (titles,
// chapters, menus, buttons, track numbers) finds what it names. 0, or the
// code generateMediaFile would end with and errorText its message.
int checkProjectReferences(const Project& project, std::string& errorText);

// Whether an audio or subtitle stream name would pass the file tests' check
// of stream names ("Audio - en-US;02", "Subtitle - fr;01").
bool isCompleteStreamName(ProjectStreamType type, const std::string& name);

// A complete stream name of that type in that language, of role "01": "Audio
// - <ll>;01" or "Subtitle - <ll>;01". The language's first two characters
// are used when they are a known language code, else "en".
std::string completeStreamName(ProjectStreamType type, const std::u16string& language);

} // namespace kova
