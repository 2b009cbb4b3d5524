// Loading a project: an authoring project file, or a media, subtitle or audio
// file given in its place. Media files become one title per title segment;
// subtitle and audio files are first muxed into a temporary media file.
#include "project/ProjectApi.h"

#include "avi/FileUtil.h"
#include "avi/FourCC.h"
#include "check/MediaFileParser.h"
#include "core/StreamName.h"
#include "mux/MuxSession.h"
#include "project/MuxStreams.h"
#include "project/NameRegistry.h"
#include "project/ProjectModelBuilder.h"
#include "project/ProjectRecords.h"
#include "project/ProjectScanner.h"
#include "project/ProjectSchema.h"
#include "project/SourcePosition.h"
#include "xml/TextConvert.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace kova {

namespace {

// Deepest chain of projects naming projects that is followed.
constexpr int kMaxReferenceDepth = 16;
// Largest project file read; a real project is a few kilobytes.
constexpr std::size_t kMaxProjectFileSize = 64u << 20;

// What each load step returns. Code 0 comes with a project; otherwise project is null, text
// becomes the caller's error text, and reason goes to the failure notes or to the project that
// named the file.
struct LoadOutcome {
    // -1 file or temporary output cannot be opened, -2 media file not usable, -3 project content
    // refused, -4 XML or nesting not accepted, -5 unknown file type, -6 multiplexer failure.
    int code = 0;
    std::string text;
    // Why the load failed where the text does not say (reports only).
    std::string reason;
    std::unique_ptr<Project> project;
};

LoadOutcome failure(int code, std::string text = {})
{
    LoadOutcome out;
    out.code = code;
    out.text = std::move(text);
    return out;
}

// The file cannot be opened; `reason` says why where that is known.
LoadOutcome cannotOpen(const std::string& path, std::string reason = {})
{
    LoadOutcome out = failure(-1, "Unable to open the file : " + path);
    out.reason = std::move(reason);
    return out;
}

LoadOutcome cannotParse(const std::string& path) { return failure(-2, "Unable to parse the file " + path); }

enum class FileClass { Media, Xml, Subtitle, Audio, Unknown };

// Goes by the extension alone, in any letter case; the content is not looked at here.
FileClass classify(const std::string& path)
{
    if (path.size() < 4) return FileClass::Unknown;
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder name: "/a.b/film" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return FileClass::Unknown;
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".avi" || ext == ".kova") return FileClass::Media;
    if (ext == ".xml") return FileClass::Xml;
    if (ext == ".srt" || ext == ".idx" || ext == ".txt") return FileClass::Subtitle;
    if (ext == ".ac3" || ext == ".mp3") return FileClass::Audio;
    return FileClass::Unknown;
}

// A bitmap subtitle description (".txt"). As a menu overlay its pictures
// are full frames placed by their own rectangles, so they are muxed as
// they stand; text and sub-picture overlays are drawn as for titles.
bool isPictureList(const std::string& path)
{
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".txt";
}

// The language of a stream from its own name ("Audio - en-US;02" gives "en").
std::u16string languageOfName(const std::string& name)
{
    StreamNameData data;
    parseStreamName(name, data);
    if (data.language.size() < 2 || languageName(data.language) == nullptr) return {};
    return toUtf16(data.language.substr(0, 2));
}

// The streams of one title segment in stream order; false (with the reason)
// when one of them is of a type a title cannot hold.
bool readSegmentStreams(const ChunkNode& segment, const ProjectStreamSource& source, ProjectTitle& title,
                        std::string& reason)
{
    const ChunkNode* header = nullptr;
    for (const auto& c : segment.children())
        if (c->kind() == ChunkKind::HeaderList) {
            header = c.get();
            break;
        }
    if (header == nullptr) return true;
    int index = 0;
    int counts[4] = {0, 0, 0, 0};
    for (const auto& list : header->children()) {
        if (list->kind() != ChunkKind::StreamList) continue;
        const ChunkNode* strh = nullptr;
        const ChunkNode* strf = nullptr;
        const ChunkNode* strn = nullptr;
        for (const auto& c : list->children()) {
            if (c->kind() == ChunkKind::StreamHeader && !strh)
                strh = c.get();
            else if (c->kind() == ChunkKind::StreamFormat && !strf)
                strf = c.get();
            else if (c->kind() == ChunkKind::StreamName && !strn)
                strn = c.get();
        }
        const std::optional<StreamHeader> h = strh ? readStreamHeader(*strh) : std::nullopt;
        if (!h) {
            reason = "stream " + std::to_string(index) + " has no readable stream header";
            return false;
        }
        ProjectStream s;
        if (h->type == fcc("vids")) {
            const std::optional<BitmapInfoHeader> f = strf ? readBitmapInfoHeader(*strf) : std::nullopt;
            s.type = (f && f->compression == fcc("KVSB")) ? ProjectStreamType::Subtitle : ProjectStreamType::Video;
        } else if (h->type == fcc("auds")) {
            s.type = ProjectStreamType::Audio;
        } else {
            reason = "stream " + std::to_string(index) + " is of type \"" + fourccToString(h->type) +
                     "\", neither video, audio nor subtitles";
            return false;
        }
        s.source = source;
        s.streamIndex = index++;
        s.trackOfType = ++counts[static_cast<int>(s.type)];
        if (strn) s.sourceName = readStreamNameText(*strn).value_or(std::string());
        s.language = languageOfName(s.sourceName);
        s.rate = h->rate;
        s.scale = h->scale;
        if (s.type != ProjectStreamType::Audio) s.frameCount = h->length;
        title.streams.push_back(std::move(s));
    }
    for (ProjectStream& s : title.streams)
        if (s.source.path == source.path && s.source.offset == source.offset) s.streamsInSource = index;
    return true;
}

class Loader {
public:
    // standIns: a check of a project that muxes nothing (see checkProjectFile).
    explicit Loader(bool standIns = false) : standIns_(standIns) {}

    // overlay: a subtitle file read as the overlay of a menu keeps its
    // pictures whole and where they stand.
    LoadOutcome load(const std::string& path, bool overlay = false);
    // The names of this load, those of the files its project names included.
    NameRegistry& names() { return names_; }

private:
    LoadOutcome loadMediaFile(const std::string& path);
    LoadOutcome loadConverted(const std::string& path, bool subtitle, bool overlay);
    LoadOutcome loadXml(const std::string& path);

    // What a project's media elements load through: each file once, owned by
    // owner. standIns: subtitle and audio files are checked as files but not
    // muxed; a project of one title with one stream of that type stands in.
    std::function<Project*(const std::string&, bool, std::string&)> referenceLoader(Project& owner, bool standIns);
    LoadOutcome standIn(const std::string& path);

    bool standIns_;
    NameRegistry names_;
    std::vector<std::string> active_;                                      // the files being loaded, outermost first
    std::vector<std::unique_ptr<std::map<std::string, Project*>>> loaded_; // per owner, each file once
};

std::function<Project*(const std::string&, bool, std::string&)> Loader::referenceLoader(Project& owner, bool standIns)
{
    loaded_.push_back(std::make_unique<std::map<std::string, Project*>>());
    std::map<std::string, Project*>& loaded = *loaded_.back();
    return
        [this, &owner, &loaded, standIns](const std::string& reference, bool overlay, std::string& reason) -> Project* {
            const std::string key = (overlay ? "overlay:" : "media:") + reference;
            const auto known = loaded.find(key);
            if (known != loaded.end()) return known->second;
            const FileClass kind = classify(reference);
            const bool muxed = kind == FileClass::Subtitle || kind == FileClass::Audio;
            LoadOutcome inner = standIns && muxed ? standIn(reference) : load(reference, overlay);
            if (inner.code != 0 || !inner.project) {
                reason = inner.reason.empty() ? inner.text : inner.reason;
                return nullptr;
            }
            Project* p = inner.project.get();
            owner.referenced.push_back(std::move(inner.project));
            loaded.emplace(key, p);
            return p;
        };
}

LoadOutcome Loader::standIn(const std::string& path)
{
    if (std::string cause = notARegularFileCause(path); !cause.empty()) return cannotOpen(path, std::move(cause));
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) return cannotOpen(path, "no such file: " + path);
    const bool subtitle = classify(path) == FileClass::Subtitle;
    ProjectStream stream;
    stream.type = subtitle ? ProjectStreamType::Subtitle : ProjectStreamType::Audio;
    stream.source.path = path;
    ProjectTitle title;
    title.name = u"Title 000";
    title.streams.push_back(std::move(stream));
    LoadOutcome out;
    out.project = std::make_unique<Project>();
    out.project->titles.push_back(std::move(title));
    out.project->sourcePath = path;
    return out;
}

LoadOutcome Loader::load(const std::string& path, bool overlay)
{
    // A pipe, a device or a folder is never opened: a reader would wait on
    // it for good or never see its end.
    if (std::string cause = notARegularFileCause(path); !cause.empty()) return cannotOpen(path, std::move(cause));
    const FileClass kind = classify(path);
    if (kind == FileClass::Unknown) return failure(-5, "Unrecognised file type");
    {
        std::error_code missing;
        if (!std::filesystem::exists(path, missing)) {
            // Named by a project: say why in the project's message.
            return cannotOpen(path, active_.empty() ? std::string() : "no such file: " + path);
        }
    }

    // A project that names itself, directly or through others, would never end.
    std::error_code ec;
    std::string identity = std::filesystem::weakly_canonical(path, ec).string();
    if (ec) identity = path;
    const auto again = std::find(active_.begin(), active_.end(), identity);
    if (static_cast<int>(active_.size()) >= kMaxReferenceDepth || again != active_.end()) {
        LoadOutcome out = failure(-4, "Unable to parse the XML");
        if (again == active_.end())
            out.reason = "projects name projects more than " + std::to_string(kMaxReferenceDepth) + " deep";
        else if (again + 1 == active_.end())
            out.reason = "it is the project file itself; a project cannot be its own media: name a media file "
                         "(.avi, .kova), a subtitle file (.srt, .idx, .txt) or an audio file (.mp3, .ac3)";
        else
            out.reason =
                "it is the project " + *again + ", which names this file in turn; a project cannot be its own media";
        return out;
    }
    active_.push_back(identity);

    LoadOutcome out;
    switch (kind) {
    case FileClass::Media: out = loadMediaFile(path); break;
    case FileClass::Xml: out = loadXml(path); break;
    case FileClass::Subtitle: out = loadConverted(path, true, overlay); break;
    case FileClass::Audio: out = loadConverted(path, false, false); break;
    case FileClass::Unknown: break;
    }
    active_.pop_back();
    return out;
}

LoadOutcome Loader::loadMediaFile(const std::string& path)
{
    std::unique_ptr<MediaFileParser> parser = MediaFileParser::create(path);
    if (!parser) return cannotOpen(path);
    if (parser->parse() != 0) return cannotParse(path);

    std::vector<const ChunkNode*> menuChunks;
    parser->collectByKind(ChunkKind::MenuChunk, menuChunks);
    if (menuChunks.size() > 1) return cannotParse(path);

    // Each title segment runs up to the next segment, so that the extension
    // parts of a large title stay with it.
    const auto& top = parser->children();
    std::vector<std::size_t> segments;
    bool menuSegment = false;
    for (std::size_t i = 0; i < top.size(); ++i) {
        if (top[i]->kind() == ChunkKind::TitleSegment) segments.push_back(i);
        if (top[i]->kind() == ChunkKind::MenuSegment) menuSegment = true;
    }
    if (segments.empty()) return cannotParse(path);
    // With one title segment and no menu segment, source gets only its path; otherwise it also
    // gets the byte range that copySegmentToFile cuts out later.
    const bool plain = segments.size() == 1 && !menuSegment;

    auto project = std::make_unique<Project>();
    for (std::size_t n = 0; n < segments.size(); ++n) {
        const ChunkNode& segment = *top[segments[n]];
        ProjectStreamSource source;
        source.path = path;
        if (!plain) {
            source.kind = ProjectStreamSource::Kind::TitleSegment;
            // Steps back over the 8 bytes of id and size, so that the range starts at the
            // segment's own header.
            source.offset = segment.dataOffset() - 8;
            std::uint64_t end = segment.dataEnd();
            for (std::size_t i = segments[n] + 1; i < top.size(); ++i) {
                const ChunkKind k = top[i]->kind();
                if (k == ChunkKind::TitleSegment || k == ChunkKind::MenuSegment) break;
                // Each "AVIX" chunk before the next title or menu segment moves the end on. A
                // segment ending at 1000 followed by one AVIX ending at 5000 gives end 5000.
                if (top[i]->tag() == "AVIX") end = top[i]->dataEnd();
            }
            // Rounds up to an even end, 1001 to 1002, to take in the pad byte; the minimum below
            // covers a file that stops without one.
            end += end & 1;
            source.size = std::min(end, parser->fileSize()) - source.offset;
        }
        ProjectTitle title;
        char name[32];
        std::snprintf(name, sizeof name, "Title %03zu", n);
        title.name = toUtf16(name);
        std::string reason;
        if (!readSegmentStreams(segment, source, title, reason)) {
            LoadOutcome out = failure(-2);
            out.reason = reason;
            return out;
        }
        project->titles.push_back(std::move(title));
    }
    project->sourcePath = path;
    // The project takes over the parser, so the chunk tree is not destroyed when this method
    // returns.
    project->parser = std::move(parser);
    LoadOutcome out;
    out.project = std::move(project);
    return out;
}

LoadOutcome Loader::loadConverted(const std::string& path, bool subtitle, bool overlay)
{
    const std::string temp = createTempFile(tempDirectory(), subtitle ? "sub" : "aud");
    if (temp.empty()) return cannotOpen(path);
    {
        MuxSession session;
        if (session.setOutput(temp) != KOVAMUX_SUCCESS) {
            deleteFile(temp);
            return cannotOpen(path);
        }
        Result r = subtitle ? session.addSubtitle(path, "Subtitle ", 1, overlay && isPictureList(path), 0)
                            : session.addAudio(path, "Audio ", 1, 0);
        if (r == KOVAMUX_SUCCESS) r = session.mux();
        if (r != KOVAMUX_SUCCESS) {
            deleteFile(temp);
            LoadOutcome out = failure(-6);
            out.reason = std::string(resultCodeName(r)) + " " + muxFailureMessage(r, session);
            return out;
        }
    }
    LoadOutcome out = loadMediaFile(temp);
    if (out.code != 0) {
        deleteFile(temp);
        return out;
    }
    out.project->temporaryFiles.push_back(temp);
    names_.enter(toUtf16(path), out.project.get(), NameRegistry::kTemporaryMediaFile);
    return out;
}

LoadOutcome Loader::loadXml(const std::string& path)
{
    std::string bytes;
    {
        const std::int64_t size = fileSize64(path);
        if (size > static_cast<std::int64_t>(kMaxProjectFileSize)) return cannotOpen(path);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return cannotOpen(path);
        char buffer[65536];
        std::size_t got;
        while (bytes.size() <= kMaxProjectFileSize && (got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, got);
        const bool failed = std::ferror(f) != 0 || bytes.size() > kMaxProjectFileSize;
        std::fclose(f);
        if (failed) return cannotOpen(path);
    }

    std::u16string text = decodeProjectText(bytes);
    LineIndex lines(text);
    ProjectScanner scanner(std::move(text));
    std::vector<ScannedTag> tags;
    std::u16string scanError;
    if (!scanner.scan(tags, scanError))
        return failure(-4, positionPrefix(path, lines.at(scanner.errorOffset())) + toUtf8(scanError));
    if (tags.empty()) return failure(-4, positionPrefix(path, {}) + "Unable to parse the XML: the file holds no tags");

    for (const ScannedTag& tag : tags) {
        if (tag.name == u"KovaMediaManager") {
            LoadOutcome out;
            out.project = std::make_unique<Project>();
            out.project->sourcePath = path;
            return out;
        }
        if (tag.name != u"KovaMediaFile") continue;

        SchemaContext context;
        context.file = path;
        context.lines = lines;
        const std::size_t slash = path.find_last_of('/');
        if (slash != std::string::npos) context.folder = path.substr(0, slash + 1);
        auto project = std::make_unique<Project>();
        context.loadReference = referenceLoader(*project, standIns_);
        context.names = &names_;
        std::string errorText;
        int result = processProjectFile(tag, *project, context, errorText);
        if (result != 0) return failure(-3, errorText);
        // Checking only: what the build would find wrong with the names its
        // menus use is found now, before anything is muxed.
        if (standIns_ && active_.size() == 1 && (result = checkProjectReferences(*project, errorText)) != 0)
            return failure(result, errorText);
        LoadOutcome out;
        out.project = std::move(project);
        return out;
    }
    return failure(-4, positionPrefix(path, lines.at(tags.front().offset)) +
                           "Unrecognised XML format: the first element is <" + shownValue(tags.front().name) +
                           ">; a project starts with <KovaMediaFile Version=\"1\">");
}

} // namespace

int checkProjectFile(const std::string& path, std::string& errorText)
{
    HeldProjectWarnings warnings;
    Loader loader(true);
    LoadOutcome outcome = loader.load(path);
    NameRegistry::instance().reset();
    if (outcome.code == 0 && outcome.project) {
        errorText.clear();
        return 0;
    }
    // The warnings of the project come before the failure, as a build says them.
    warnings.release();
    if (!outcome.reason.empty()) noteProjectFailure("Project " + path + ": " + outcome.reason);
    errorText = outcome.text;
    return outcome.code != 0 ? outcome.code : -1;
}

int loadProject(const std::string& path, std::string& errorText)
{
    Loader loader;
    LoadOutcome outcome = loader.load(path);
    // Kept for looking at; the next load starts from a table of its own.
    NameRegistry::instance() = std::move(loader.names());
    if (outcome.code != 0 || !outcome.project) {
        if (!outcome.reason.empty()) noteProjectFailure("Project " + path + ": " + outcome.reason);
        errorText = outcome.text;
        return outcome.code != 0 ? outcome.code : -1;
    }
    errorText.clear();
    return registerProject(std::move(outcome.project));
}

} // namespace kova
