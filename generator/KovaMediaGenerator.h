#pragma once
// The interactive media file generator: turns one or more model files into
// one interactive media file (title 0 as an AVI RIFF, a RIFF "MENU" with one
// "KMNU" list per model and its menu videos, then the further titles), with
// an optional automatic header menu and the metadata chunk. Errors are
// KovaExceptions.
#include "mux/MuxEngine.h"
#include "model/ModelNode.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kova {

class MuxSession;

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
    // KovaException "See: <log>.log for errors" is thrown. flag: validate
    // before writing (every caller of the generator sets it).
    void writeModelXml(ModelNode& root, const std::string& path, bool flag);

    // The whole run. modelFileList: model file paths separated by ",".
    // headerMenuBackground: the background video of an automatic header
    // menu, or empty for none. The file is built under a temporary name
    // beside the output and moved over it once complete (see
    // avi/PendingOutput.h), so a run that fails or is interrupted leaves an
    // existing output as it was; the generator's binary temporaries
    // ("headerChunk.tmp", "tailChunk.tmp", "metadata_temp.bin") are removed
    // in every case, the model XML files it writes stay for diagnosis.
    void createKovaMediaFile(const std::string& modelFileList, const std::string& tempDirectory,
                             const std::string& outputPath, const std::string& headerMenuBackground,
                             MuxProgressCallback progress, void* progressContext, bool check);

    // Loads, validates and prepares each model file, in order. With check
    // set, the titles of the first model are merged when their media are of
    // the same make, and the merged model is written as "Merged.xml" beside
    // the first file.
    std::vector<std::unique_ptr<ModelNode>> loadModels(const std::vector<std::string>& paths, bool check);

    // Moves every chapter start of the model's titles to a key frame of the
    // title's video (the nearer one; a tie goes back), printing one line per
    // chapter.
    void alignChapterStarts(ModelNode& root);

    // Writes one LIST "KMNU" per root into a new file at path: the root's
    // MENU chunk followed by its menu videos (copied as "MRIF"); each menu
    // video's source carries its size and its offset from the start of its
    // LIST.
    static void writeMenuChunk(const std::vector<ModelNode*>& roots, const std::string& path,
                               const PathResolver& resolver);

private:
    struct State;

    std::string resolve(const std::string& location) const;
    void writeHeaderChunk(const std::string& headerModelPath, const std::string& headerChunkPath);
    std::int64_t writeTitle(const std::vector<ModelNode*>& roots, ModelNode& title, const std::string& outputPath,
                            const std::string& headerChunkPath, const std::string& tempDirectory, int titleIndex,
                            MuxProgressCallback progress, void* progressContext);
    std::int64_t muxTitle(const std::vector<ModelNode*>& roots, ModelNode& title, const std::string& outputPath,
                          const std::string& headerChunkPath, const std::string& tempDirectory, int titleIndex,
                          MuxProgressCallback progress, void* progressContext);
    void addTrack(MuxSession& session, const ModelNode& title, const std::u16string& trackType,
                  const ModelNode& source);
    void runSteps(const std::string& modelFileList, const std::string& tempDirectory, const std::string& outputPath,
                  const std::string& headerMenuBackground, MuxProgressCallback progress, void* progressContext,
                  bool check);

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
