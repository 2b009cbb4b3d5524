#pragma once
// The interactive media file generator: turns one or more model files into
// one interactive media file (title 0 as an AVI RIFF, a RIFF "MENU" with one
// "KMNU" list per model and its menu videos, then the further titles), with
// an optional automatic header menu and the metadata chunk. Errors are
// KovaExceptions.
#include "mux/MuxEngine.h"
#include "model/ModelNode.h"

#include <functional>
#include <memory>
#include <string>

namespace kova {

class KovaMediaGenerator {
public:
    // Turns a media location into the path that is opened.
    using PathResolver = std::function<std::string(const std::string& location)>;

    // An empty log file name sends the messages to the console; otherwise
    // the generator's log is opened on that file.
    explicit KovaMediaGenerator(std::string logFileName = {});
    ~KovaMediaGenerator();
    KovaMediaGenerator(const KovaMediaGenerator&) = delete;
    KovaMediaGenerator& operator=(const KovaMediaGenerator&) = delete;

    void log(const std::string& text);
    const std::string& logFileName() const;
    void setPathResolver(PathResolver resolver);

    // Reads a model file; null when it cannot be read.
    std::unique_ptr<ModelNode> loadModelFile(const std::string& path);

    // Validates the model and writes it as XML to path. A model that fails
    // validation is written to path + ".bad.xml", its errors are logged and
    // KovaException "See: <log>.log for errors" is thrown.
    void writeModelXml(ModelNode& root, const std::string& path, bool flag);

    // The whole run. modelFileList: model file paths separated by ",".
    // headerMenuBackground: the background video of an automatic header
    // menu, or empty for none.
    void createKovaMediaFile(const std::string& modelFileList, const std::string& tempDirectory,
                             const std::string& outputPath, const std::string& headerMenuBackground,
                             MuxProgressCallback progress, void* progressContext, bool check);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The generator's entry: creates a generator with that log file name, splits
// nothing itself (createKovaMediaFile does) and runs it. Exceptions pass
// through to the caller.
void generateKovaMediaFile(const std::string& modelFileList, const std::string& tempDirectory,
                           const std::string& outputPath, const std::string& headerMenuBackground,
                           MuxProgressCallback progress, void* progressContext, const std::string& logFileName,
                           bool check);

} // namespace kova
