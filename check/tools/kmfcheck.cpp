// kmfcheck FILE...: parses each media file, prints its structure log and the
// results of the file tests. Exit code 0 when no test reports an error (and
// every file could be parsed), 1 otherwise. With --json, the results are one
// JSON object per file, each on a line of its own. With --bitrate, the bit
// rates of each video stream and the video buffer model of a player profile
// are added, and a stream the buffer cannot take fails the file as a test does.
#include <cstdio>
#include <optional>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "check/FileTests.h"
#include "check/MediaFileParser.h"
#include "check/PlayerProfile.h"
#include "check/VbvModel.h"
#include "check/VideoPictures.h"
#include "core/Console.h"
#include "core/ToolCommandLine.h"

using namespace kova;

namespace {

// The labels of the text output, padded to seven characters so that the texts after them line up.
// A status outside the three named ones reads as info.
const char* statusLabel(int status)
{
    switch (status) {
    case kStatusError: return "ERROR  ";
    case kStatusWarning: return "warning";
    case kStatusPassed: return "passed ";
    default: return "info   ";
    }
}

// Goes depth first: a node's own messages come before those of its children. The empty string
// printed with width depth * 2 makes the indent, so depth 3 gives six spaces.
void printTree(const ChunkNode& node, int depth)
{
    for (const ParseMessage& m : node.messages())
        console().printf("  %s %*s%s\n", statusLabel(m.status), depth * 2, "", m.text.c_str());
    for (const auto& c : node.children()) printTree(*c, depth + 1);
}

const char* statusName(int status)
{
    switch (status) {
    case kStatusError: return "error";
    case kStatusWarning: return "warning";
    case kStatusPassed: return "passed";
    default: return "info";
    }
}

// The file offset a test message names ("... Offset(0x1A2B)"), when it names one.
std::optional<unsigned long long> messageOffset(const std::string& text)
{
    // Static, so the pattern is compiled once for the run and not for each message. Only the first
    // match counts: "Offset(0x1A2B)" gives 6699, while an offset written without 0x or parentheses
    // gives nullopt and ends up as null in the JSON.
    static const std::regex offset(R"([Oo]ffset\(0x([0-9A-Fa-f]+)\))");
    std::smatch match;
    if (!std::regex_search(text, match, offset)) return std::nullopt;
    return std::stoull(match[1].str(), nullptr, 16);
}

// What --bitrate asks for: the profile whose buffer is modelled.
struct RateCheck {
    const PlayerProfile* profile = nullptr; // null without --bitrate
};

struct StreamRate {
    VideoPictures pictures;
    VideoRateReport report;
};

// One entry per video stream found, in the order readVideoPictures returns them; both output forms
// get their figures here. A file without a video stream gives an empty vector, which counts as no
// underflow.
std::vector<StreamRate> rateOf(const MediaFileParser& file, const PlayerProfile& profile)
{
    std::vector<StreamRate> out;
    for (VideoPictures& v : readVideoPictures(file)) {
        // The report has to be made before the next line moves v, with its picture sizes, into the
        // result.
        VideoRateReport report = analyseVideoRate(v.bytes, v.frameRate, profile);
        out.push_back(StreamRate{std::move(v), report});
    }
    return out;
}

// Counts streams, not pictures: the model stops at a stream's first underflow, so each adds at
// most 1. A stream that was not modelled has no underflow picture and adds 0.
int underflowCount(const std::vector<StreamRate>& rates)
{
    int n = 0;
    for (const StreamRate& r : rates) n += r.report.holds() ? 0 : 1;
    return n;
}

std::string profileText(const PlayerProfile& p)
{
    if (!p.limitsRate()) return std::string("player profile ") + p.name + ": " + p.level;
    return std::string("player profile ") + p.name + ": " + p.level + ", buffer " + std::to_string(p.bufferBits) +
           " bits filled at " + std::to_string(p.maxBitRate / 1000) + " kbit/s";
}

void printRates(const std::vector<StreamRate>& rates, const PlayerProfile& profile)
{
    console().printf("Bit rate (%s):\n", profileText(profile).c_str());
    if (rates.empty()) console().write("  info    no video stream found\n");
    for (const StreamRate& s : rates) {
        const VideoRateReport& r = s.report;
        console().printf("  %s: %lld pictures, %.3f s at %.3f frames/s\n", s.pictures.where.c_str(),
                         static_cast<long long>(r.pictures), r.seconds, r.frameRate);
        console().printf("      info    average %.0f kbit/s, highest second %.0f kbit/s, largest picture %lld bytes "
                         "(picture %lld)\n",
                         r.averageBitRate / 1000, r.peakBitRate / 1000, static_cast<long long>(r.largestPicture),
                         static_cast<long long>(r.largestPictureNumber));
        // This has to be asked before holds(), which is also true for a stream that was not
        // modelled; the other way round, a profile without limits would be reported as passed. The
        // last branch may dereference underflowPicture because holds() is false there.
        if (!r.modelled)
            console().write("      info    the profile sets no limits: no buffer model\n");
        else if (r.holds())
            console().write("      passed  the video buffer model holds\n");
        else
            console().printf("      ERROR   the video buffer underflows at %.3f s, picture %lld: a player of this "
                             "profile stutters or stops there; convert the video again within the profile "
                             "(kovamux --transcode --reencode-video)\n",
                             r.underflowSeconds, static_cast<long long>(*r.underflowPicture));
    }
}

// The counterpart of printRates for programs: rates stay in bit/s and unrounded, and the profile's
// buffer size and maximum rate go along as numbers. With an empty list, streams is an empty array
// and passed is true.
nlohmann::json ratesJson(const std::vector<StreamRate>& rates, const PlayerProfile& profile)
{
    nlohmann::json streams = nlohmann::json::array();
    for (const StreamRate& s : rates) {
        const VideoRateReport& r = s.report;
        nlohmann::json j;
        j["where"] = s.pictures.menu ? "menu video" : "title";
        j["offset"] = s.pictures.offset;
        j["pictures"] = r.pictures;
        j["seconds"] = r.seconds;
        j["frameRate"] = r.frameRate;
        j["averageBitRate"] = r.averageBitRate;
        j["peakBitRate"] = r.peakBitRate;
        j["largestPicture"] = r.largestPicture;
        j["largestPictureNumber"] = r.largestPictureNumber;
        j["modelled"] = r.modelled;
        // True also when modelled is false, so a reader needs both values to tell a buffer that
        // held from one that was not tested.
        j["holds"] = r.holds();
        if (r.underflowPicture)
            j["underflow"] = {{"picture", *r.underflowPicture}, {"seconds", r.underflowSeconds}};
        else
            j["underflow"] = nullptr;
        streams.push_back(std::move(j));
    }
    nlohmann::json out;
    out["profile"] = profile.name;
    out["bufferBits"] = profile.bufferBits;
    out["maxBitRate"] = profile.maxBitRate;
    out["passed"] = underflowCount(rates) == 0;
    out["streams"] = std::move(streams);
    return out;
}

// The results of one file as JSON: whether it could be opened and parsed,
// and each test with its messages. True when the file passed every test.
bool checkFileJson(const std::string& path, const RateCheck& rate)
{
    nlohmann::json result;
    result["file"] = path;
    auto file = MediaFileParser::create(path);
    // A file that cannot be opened still gets an object with file, opened, parsed, passed and
    // tests, so that its path yields a line like the others. It carries error in place of
    // failedTests.
    if (!file) {
        result["opened"] = false;
        result["parsed"] = false;
        result["passed"] = false;
        result["error"] = "Unable to open the file (missing, unreadable or empty)";
        result["tests"] = nlohmann::json::array();
        if (rate.profile) result["bitrate"] = ratesJson({}, *rate.profile);
        console().write(result.dump() + "\n");
        return false;
    }
    // A negative result means the parse failed. The tests run all the same, on what was parsed,
    // and the failure goes into the verdict further down.
    const int parsed = file->parse();
    FileTestList list;
    list.setNumbered(true);
    addStandardFileTests(list);
    nlohmann::json tests = nlohmann::json::array();
    int failedTests = 0;
    int number = 0;
    list.run(
        *file,
        [&](std::vector<ParseMessage>& results, int phase, void*) {
            // A call with phase 0 is passed over before the counter moves, so it neither takes a
            // number nor adds an entry.
            if (phase == 0) return 0;
            nlohmann::json test;
            test["number"] = ++number;
            test["name"] = results.front().source;
            bool error = false;
            nlohmann::json messages = nlohmann::json::array();
            // Entry 0 is the test's heading, whose source gives the name above; the messages
            // proper start at 1.
            for (std::size_t i = 1; i < results.size(); ++i) {
                const ParseMessage& m = results[i];
                error = error || m.status == kStatusError;
                nlohmann::json message;
                message["status"] = statusName(m.status);
                message["code"] = m.value;
                if (const auto offset = messageOffset(m.text))
                    message["offset"] = *offset;
                else
                    message["offset"] = nullptr;
                message["text"] = m.text;
                messages.push_back(std::move(message));
            }
            // A test counts once however many errors it holds: three errors in one test add 1.
            // Warnings do not fail it.
            if (error) ++failedTests;
            test["passed"] = !error;
            test["messages"] = std::move(messages);
            tests.push_back(std::move(test));
            return 0;
        },
        nullptr);
    // A file can fail with failedTests at 0: here when the parse result is negative, or below when
    // a stream underflows.
    bool passed = failedTests == 0 && parsed >= 0;
    // Declared outside the block because the rates serve twice, for the verdict and for the
    // bitrate object, and are worked out once.
    std::vector<StreamRate> rates;
    if (rate.profile) {
        rates = rateOf(*file, *rate.profile);
        passed = passed && underflowCount(rates) == 0;
    }
    result["opened"] = true;
    result["parsed"] = parsed >= 0;
    result["passed"] = passed;
    result["failedTests"] = failedTests;
    result["tests"] = std::move(tests);
    if (rate.profile) result["bitrate"] = ratesJson(rates, *rate.profile);
    // Names and texts of damaged files need not be UTF-8.
    console().write(result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    return passed;
}

// True when the file passed every test.
bool checkFile(const std::string& path, const RateCheck& rate)
{
    console().printf("== %s\n", path.c_str());
    auto file = MediaFileParser::create(path);
    if (!file) {
        console().printf("  ERROR   Unable to open the file (missing, unreadable or empty): %s\n\n", path.c_str());
        return false;
    }
    const int parsed = file->parse();
    console().write("Structure:\n");
    // Printed before the parse result is looked at, so a file that breaks off still shows the
    // messages gathered up to there.
    printTree(*file, 0);
    if (parsed < 0) console().write("  ERROR   Unable to parse the file: it ends inside a chunk.\n");

    console().write("Tests:\n");
    FileTestList list;
    list.setNumbered(true);
    addStandardFileTests(list);
    int failedTests = 0;
    list.run(
        *file,
        [&](std::vector<ParseMessage>& results, int phase, void*) {
            if (phase == 0) return 0;
            const ParseMessage& head = results.front(); // "Test executing [nn/18]"
            // The words before the bracket take 15 characters, so "Test executing [03/18]" leaves
            // "[03/18]". The length is asked first because substr throws when the start lies
            // beyond the end of the text.
            const std::string number = head.text.size() > 15 ? head.text.substr(15) : std::string();
            bool error = false;
            for (const ParseMessage& m : results) error = error || m.status == kStatusError;
            if (error) ++failedTests;
            console().printf("  %s %s\n", number.c_str(), head.source.c_str());
            for (std::size_t i = 1; i < results.size(); ++i) {
                const ParseMessage& m = results[i];
                if (m.value != 0)
                    console().printf("      %s [%d] %s\n", statusLabel(m.status), m.value, m.text.c_str());
                else
                    console().printf("      %s %s\n", statusLabel(m.status), m.text.c_str());
            }
            return 0;
        },
        nullptr);
    const int total = static_cast<int>(list.tests().size());
    int underflows = 0;
    if (rate.profile) {
        const std::vector<StreamRate> rates = rateOf(*file, *rate.profile);
        printRates(rates, *rate.profile);
        underflows = underflowCount(rates);
    }
    const std::string buffer = underflows == 0 ? std::string()
                                               : "; the video buffer underflows in " + std::to_string(underflows) +
                                                     (underflows == 1 ? " stream" : " streams");
    // The wording follows the tests and the parse only. With 18 tests, no error and one underflow
    // the line reads "all 18 tests passed; the video buffer underflows in 1 stream", yet the
    // function returns false.
    if (failedTests == 0 && parsed >= 0)
        console().printf("Result: all %d tests passed%s.\n\n", total, buffer.c_str());
    else
        console().printf("Result: %d of %d tests report errors%s%s.\n\n", failedTests, total,
                         parsed < 0 ? "; the file could not be parsed to its end" : "", buffer.c_str());
    return failedTests == 0 && parsed >= 0 && underflows == 0;
}

} // namespace

constexpr const char* kUsage = "Usage: kmfcheck [--json] [--bitrate [--player-profile P]] FILE...\n"
                               "Prints the chunk structure of each media file and the results of the file tests.\n"
                               "\n"
                               "  --json         print the results of the tests as JSON instead: one object per\n"
                               "                 file, on a line of its own, with each test's name, whether it\n"
                               "                 passed, and its messages with their code and file offset\n"
                               "  --bitrate      also, for each video stream (titles and menu videos): the\n"
                               "                 average bit rate, the highest one-second window, the largest\n"
                               "                 picture, and whether the video buffer of a player holds\n"
                               "  --player-profile P\n"
                               "                 the player whose buffer --bitrate models: home (the default),\n"
                               "                 portable or none\n"
                               "  -h, --help     print this text and exit\n"
                               "  --version      print the version and exit\n"
                               "\n"
                               "Exit code 0 when no test reports an error (and, with --bitrate, the video\n"
                               "buffer holds), 1 otherwise.\n";

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    const ToolDescription tool{
        "kmfcheck", kUsage, {{"--json", false}, {"--bitrate", false}, {"--player-profile", true}}, 1};
    if (const auto answered = answerStandardOptions(args, tool, [](std::string_view text) { console().write(text); })) {
        console().flush();
        return *answered;
    }
    bool json = false;
    bool bitrate = false;
    const PlayerProfile* profile = &defaultPlayerProfile();
    std::vector<std::string> files;
    bool namesOnly = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // After "--" the option tests are skipped, so an argument such as "--json" lands in files
        // as a name.
        if (!namesOnly && args[i] == "--json")
            json = true;
        else if (!namesOnly && args[i] == "--bitrate")
            bitrate = true;
        else if (!namesOnly && args[i] == "--player-profile") {
            // Moving i past the value keeps it from being read as a file name in the next round.
            // At the end of the line there is no value, and the empty name goes through the same
            // lookup.
            const std::string name = i + 1 < args.size() ? args[++i] : std::string();
            profile = findPlayerProfile(name);
            if (!profile) {
                console().printf("ERROR: --player-profile takes %s, not '%s'\n", playerProfileNames().c_str(),
                                 name.c_str());
                console().write(kUsage);
                console().flush();
                return 1;
            }
        } else if (!namesOnly && args[i] == "--")
            namesOnly = true;
        else
            files.push_back(args[i]);
    }
    // A null profile is how both check functions know to leave the rates out. --player-profile
    // without --bitrate is thus still looked up, and refused when unknown, but changes nothing in
    // the output.
    const RateCheck rate{bitrate ? profile : nullptr};
    if (files.empty()) {
        // A bare call has only the program name and gets just the usage; with other arguments but
        // no file, the error line comes first. Both return 1.
        if (args.size() > 1) console().write("ERROR: name a file to check\n");
        console().write(kUsage);
        console().flush();
        return 1;
    }
    bool allGood = true;
    // The check stands left of && so that it runs for each file; with allGood first, the files
    // after a failed one would be skipped.
    for (const std::string& path : files)
        allGood = (json ? checkFileJson(path, rate) : checkFile(path, rate)) && allGood;
    console().flush();
    return allGood ? 0 : 1;
}
