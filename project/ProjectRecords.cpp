#include "project/ProjectRecords.h"

#include "avi/FileUtil.h"
#include "check/MediaFileParser.h"

namespace kova {

Project::Project() = default;

Project::~Project()
{
    // Referenced projects go first: their parsers may hold our temporary files open.
    referenced.clear();
    parser.reset();
    for (const std::string& path : temporaryFiles) deleteFile(path);
}

} // namespace kova
