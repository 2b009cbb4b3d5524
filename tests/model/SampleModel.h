#pragma once
// A model as the project reader builds one: two menus with buttons, a title
// with chapters and tracks, texts in three languages and metadata.
#include "model/ModelNodes.h"

#include <memory>

namespace kova::test {

std::unique_ptr<KovaMediaManager> sampleModel();

} // namespace kova::test
