#pragma once
// Writes the metadata chunk of an interactive media file from a MetaData node.
#include "model/ModelNode.h"

#include <filesystem>

namespace kova {

class MetadataWrapper {
public:
    // Turns the children of metaData into statements and writes the chunk
    // file at path as a new file (an existing entry of that name, a link
    // included, is replaced and never followed). Throws KovaException for a
    // child of a type that is not a metadata type ("Unhandled Metadata Type :
    //  in MetadataWrapper::writeMetadataChunk"), for metadata that passes the
    // chunk's limits (1024 statements; 1024 bytes of UTF-8 per text, 64 per
    // language; 2048 bytes per statement) and when the file cannot be
    // written; nothing is written then.
    static void writeMetadataChunk(const ModelNode& metaData, const std::filesystem::path& path);
};

} // namespace kova
