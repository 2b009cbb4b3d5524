#pragma once
// Language tags of other containers (ISO 639-2, bibliographic or
// terminological, or ISO 639-1) as the two-letter codes of the stream-name
// language table.
#include <string>
#include <string_view>

namespace kova {

// The code of the language table for that tag; empty when the table has no
// such language.
std::string streamNameLanguage(std::string_view tag);

} // namespace kova
