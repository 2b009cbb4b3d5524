/*
 * Keeps the entries in a vector in the order they came and maps each name to its index there.
 * Single entries are never removed, only reset clears both, so number stays index + 1. rebind
 * swaps the object pointer and keeps the number. A pointer from find holds only until the next
 * enter or reset.
 */
#include "project/NameRegistry.h"

namespace kova {

NameRegistry& NameRegistry::instance()
{
    static NameRegistry registry;
    return registry;
}

void NameRegistry::reset()
{
    entries_.clear();
    byName_.clear();
}

const NameRegistry::Entry* NameRegistry::find(const std::u16string& name) const
{
    const auto found = byName_.find(name);
    return found == byName_.end() ? nullptr : &entries_[found->second];
}

int NameRegistry::numberOf(const void* object) const
{
    if (object == nullptr) return 0;
    for (const Entry& e : entries_)
        if (e.object == object) return e.number;
    return 0;
}

int NameRegistry::enter(const std::u16string& name, const void* object, int kind, SourcePosition at)
{
    if (byName_.count(name) != 0) return 0;
    const int number = static_cast<int>(entries_.size()) + 1;
    // The size before push_back is the index the new entry is about to get.
    byName_.emplace(name, entries_.size());
    entries_.push_back(Entry{name, object, kind, number, at});
    return number;
}

const char* NameRegistry::kindName(int kind)
{
    switch (kind) {
    case kTitle: return "title";
    case kTemporaryMediaFile: return "media file";
    case kChapter: return "chapter";
    case kMenu: return "menu";
    case kButton: return "button";
    default: return "object";
    }
}

bool NameRegistry::rebind(const std::u16string& name, const void* object)
{
    const auto found = byName_.find(name);
    if (found == byName_.end()) return false;
    entries_[found->second].object = object;
    return true;
}

} // namespace kova
