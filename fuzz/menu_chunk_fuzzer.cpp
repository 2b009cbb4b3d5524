// The MENU chunk parser; a chunk that parses is written again and the result
// parsed once more.
#include "fuzz/FuzzSupport.h"
#include "model/MenuChunkUtility.h"
#include "model/MenuException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kova::fuzz::QuietConsole quiet;
    std::unique_ptr<kova::ModelNode> root;
    try {
        root = kova::MenuChunkUtility::parseMenu({data, size});
    } catch (const kova::MenuException&) {
        return 0;
    }
    if (!root) return 0;
    try {
        const std::vector<std::uint8_t> again = kova::MenuChunkUtility::serializeMenu(*root, 0);
        kova::MenuChunkUtility::parseMenu(again);
    } catch (const kova::MenuException&) {}
    return 0;
}
