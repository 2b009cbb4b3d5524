#include "generator/KovaMediaGenerator.h"

#include "cli/KovaException.h"

namespace kova {

// Not built yet: only the skeleton the callers link against.
struct KovaMediaGenerator::State {
    std::string logFileName;
    PathResolver resolver;
};

KovaMediaGenerator::KovaMediaGenerator(std::string logFileName) : state_(std::make_unique<State>())
{
    state_->logFileName = std::move(logFileName);
}

KovaMediaGenerator::~KovaMediaGenerator() = default;

void KovaMediaGenerator::log(const std::string&) {}

const std::string& KovaMediaGenerator::logFileName() const { return state_->logFileName; }

void KovaMediaGenerator::setPathResolver(PathResolver resolver) { state_->resolver = std::move(resolver); }

std::unique_ptr<ModelNode> KovaMediaGenerator::loadModelFile(const std::string&) { return nullptr; }

void KovaMediaGenerator::writeModelXml(ModelNode&, const std::string&, bool)
{
    throw KovaException("The generator is not available yet");
}

void KovaMediaGenerator::createKovaMediaFile(const std::string&, const std::string&, const std::string&,
                                             const std::string&, MuxProgressCallback, void*, bool)
{
    throw KovaException("The generator is not available yet");
}

void generateKovaMediaFile(const std::string& modelFileList, const std::string& tempDirectory,
                           const std::string& outputPath, const std::string& headerMenuBackground,
                           MuxProgressCallback progress, void* progressContext, const std::string& logFileName,
                           bool check)
{
    KovaMediaGenerator generator(logFileName);
    generator.createKovaMediaFile(modelFileList, tempDirectory, outputPath, headerMenuBackground, progress,
                                  progressContext, check);
}

} // namespace kova
