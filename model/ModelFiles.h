#pragma once
// Model files: the model XML document printed as UTF-8 text without a
// byte-order mark.
#include "model/ModelNode.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kova {

// Names of model files: the project's model is the output path without its
// extension + ".v1.xml"; the checked first model is written back as
// "Merged.xml" beside it; a model that fails validation is written with
// ".bad.xml" appended to its path.
inline constexpr const char* kModelFileFormat = "%s.v1.xml";
inline constexpr const char* kMergedModelFileName = "Merged.xml";
inline constexpr const char* kBadModelFileSuffix = ".bad.xml";

std::string modelFileNameForBase(const std::string& base);                              // base + ".v1.xml"
std::filesystem::path badModelFilePath(const std::filesystem::path& path);              // path + ".bad.xml"
std::filesystem::path mergedModelFilePath(const std::filesystem::path& firstModelFile); // its folder + "Merged.xml"

// Where loadModelFile reports parse failures; by default the console, one
// line per message.
using ModelLog = std::function<void(const std::string&)>;

// Reads a model file: everything before the first '<' is skipped, the rest
// parsed as XML and the first top-level element named "KovaMediaManager" is
// built into a model. Null when the file cannot be read, is not valid UTF-8,
// fails to parse (the parser's message, or "domParser->parse through an
// unknown exception", goes to log) or holds no such element. Errors of the
// model itself throw KovaException (see ModelXmlReader).
std::unique_ptr<ModelNode> loadModelFile(const std::filesystem::path& path, const ModelLog& log = {});

// Writes the model's document as UTF-8 to path as a new file (an entry of
// that name, a link included, is replaced and never followed). Throws
// KovaException when the model cannot be written as XML or the file cannot
// be written ("Unable to write to file : <path> in writeModelFile"); a file
// cut short is removed.
void writeModelFile(const ModelNode& root, const std::filesystem::path& path);

} // namespace kova
