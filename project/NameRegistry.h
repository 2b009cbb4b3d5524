#pragma once
// The table of object names of one project load: titles, chapters, menus,
// buttons and the temporary media files made from subtitle and audio inputs.
// Every name entered gets a number, counting 1, 2, 3, ... in the order of
// entry; model nodes that stand for a named object take that number as
// object ID. The loader owns one for each load (the files a project names
// share it) and hands it to the reader of the project's tags.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "project/SourcePosition.h"

namespace kova {

class NameRegistry {
public:
    enum Kind : int {
        kTitle = 2,
        kTemporaryMediaFile = 4,
        kChapter = 7,
        kMenu = 8,
        kButton = 9,
    };

    struct Entry {
        std::u16string name;
        const void* object = nullptr;
        int kind = 0;
        int number = 0;
        SourcePosition at; // where the project file names it first
    };

    // The names of the project loadProject loaded last in this process, kept
    // for looking at after the load; no load reads them, and checkProjectFile
    // leaves the table empty.
    static NameRegistry& instance();

    // Forgets every name; numbering starts again at 1.
    void reset();

    bool contains(const std::u16string& name) const { return find(name) != nullptr; }
    // The entry of that name, of any kind; null when the name is free.
    const Entry* find(const std::u16string& name) const;
    // The number of the entry that points at object; 0 when there is none.
    int numberOf(const void* object) const;

    // Enters a free name and returns its number; 0 (and nothing changes)
    // when the name is already taken.
    int enter(const std::u16string& name, const void* object, int kind, SourcePosition at = {});
    // "title", "menu", ... for a kind.
    static const char* kindName(int kind);
    // Points an entered name at another object (records may move while a
    // project is being built). False when the name is not entered.
    bool rebind(const std::u16string& name, const void* object);

    // The largest number given so far (0 when empty).
    int lastNumber() const { return static_cast<int>(entries_.size()); }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_; // in order of entry; number = index + 1
    std::map<std::u16string, std::size_t> byName_;
};

} // namespace kova
