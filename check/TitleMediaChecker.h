#pragma once
// The title media check: when every title of a model carries media of the
// same make (equal video, the same audio and subtitle tracks in the same
// order), the titles are merged into the first one, their sources becoming
// its segments.
#include <functional>
#include <string>

#include "model/ModelNode.h"

namespace kova {

class TitleMediaChecker {
public:
    using PathResolver = std::function<std::string(const std::u16string& location)>;

    explicit TitleMediaChecker(PathResolver resolve = {}) : resolve_(std::move(resolve)) {}

    // True when it changed the model. Throws KovaException "Unable to open
    // file : " + path when a title's media file cannot be read.
    bool check(ModelNode& root);

private:
    PathResolver resolve_;
};

} // namespace kova
