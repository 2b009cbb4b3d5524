#pragma once
// What the preview tests share: the example project built once per test
// program (with and without the automatic header menu), PNG files read back,
// and the models of a file read with the model library alone.
#include "model/ModelNode.h"
#include "preview/RgbImage.h"

#include <memory>
#include <string>
#include <vector>

namespace kova::test {

struct DemoFiles {
    std::string sample; // examples/project.xml built
    std::string header; // the same with -b examples/media/header_background.avi
};
// Built on first use into a folder that lives as long as the program.
const DemoFiles& demoFiles();

std::string examplesDir();

// Throws std::runtime_error when the file is no 8-bit RGB or RGBA PNG.
RgbImage readPng(const std::string& path);

// The menu models of an interactive media file, in file order, through the
// model library's own MENU chunk walk and parser.
std::vector<std::unique_ptr<ModelNode>> menuModelsOf(const std::string& path);

} // namespace kova::test
