#pragma once
// The model validator: checks a whole menu and media model before it is
// written, collecting every violation as one line of text. Every media file
// a MediaSource names is parsed and put through the file tests.
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "model/ModelNode.h"

namespace kova {

class ModelValidator {
public:
    ModelValidator();
    virtual ~ModelValidator() = default;

    void setTextCap(std::uint32_t cap) { cap_ = cap; }
    // Validates the node and its subtree; true when no rule failed. The root
    // of the model is validated with isRoot set.
    bool validate(const ModelNode& node, bool isRoot);
    // The file check of a MediaSource.
    virtual bool validateMediaSource(const ModelNode& node);

    int errorCount() const { return errorCount_; }
    // Each error followed by "\n\r".
    const std::u16string& errorText() const { return errorText_; }
    std::string errorTextUtf8() const;

protected:
    // Records one error (the text is dropped once the cap is reached; the
    // count still grows); always false.
    bool error(const std::string& message);

private:
    struct TitleContext {
        bool inTitle = false;
        bool videoSeen = false;
        std::u16string defaultAudio;
        std::u16string defaultSubtitle;
        std::map<std::u16string, std::u16string> tracks; // track ID -> type
    };

    bool rules(const ModelNode& node);
    bool children(const ModelNode& node);
    void objectIdPass(const ModelNode& root);
    bool reference(const ModelNode& from, std::int32_t id, std::initializer_list<std::u16string_view> types,
                   bool required);
    bool language(const std::u16string& code, const ModelNode& node);
    bool actionList(const char* label, const ModelNode& owner, std::int32_t actionId, bool selectOnly);
    bool chapterRules(const ModelNode& node);
    bool trackIdLength(const ModelNode& node, const std::u16string& id, const char* what);

    std::string where(const ModelNode& node) const; // type + " objectId: " + ID

    int errorCount_ = 0;
    std::uint32_t cap_ = std::numeric_limits<std::uint32_t>::max();
    std::u16string errorText_;
    std::map<std::int32_t, std::u16string> typeMap_;
    std::map<std::int32_t, const ModelNode*> nodeMap_;
    bool referenceRequired_ = false;
    TitleContext title_;
    std::map<std::u16string, std::set<std::u16string>> allowed_;
};

} // namespace kova
