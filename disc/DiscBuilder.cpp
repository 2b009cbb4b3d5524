#include "disc/DiscBuilder.h"

#include "core/Console.h"
#include "core/Interrupt.h"
#include "core/KovaException.h"
#include "disc/MenuArtwork.h"
#include "disc/ProjectWriter.h"
#include "disc/TitleConversion.h"
#include "avi/FileUtil.h"
#include "core/ResultCodes.h"
#include "transcode/ConvertedInput.h"
#include "project/ProjectApi.h"

#include <algorithm>
#include <filesystem>

namespace kova {

namespace {

std::string baseOf(const std::string& output)
{
    const std::size_t dot = output.rfind('.');
    const std::size_t slash = output.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return output;
    return output.substr(0, dot);
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

void stopWhenInterrupted()
{
    if (interrupted()) throw KovaException("Interrupted");
}

// Room the menus take in a disc, worked out before they are drawn: each a
// still video of two seconds with its highlight pictures (some 50 to 75 KiB
// as they are drawn), and the disc's own headers and MENU chunk. On a disc
// of a CD's size or more, a menu that takes more or less than this moves
// the disc's size by a few hundredths of a per cent.
constexpr std::int64_t kMenuBytes = 64 * 1024;
constexpr std::int64_t kDiscHeaderBytes = 8 * 1024;

std::int64_t menuRoom(const DiscPlan& plan)
{
    const std::size_t perPage = static_cast<std::size_t>(kTilesPerPage);
    std::size_t menus = (plan.titles.size() + perPage - 1) / perPage;
    for (const PlannedTitle& t : plan.titles) {
        menus += (t.chapters.size() + perPage - 1) / perPage;
        if (t.audio.size() > 1 || !t.subtitles.empty()) ++menus;
    }
    return kDiscHeaderBytes + static_cast<std::int64_t>(menus) * kMenuBytes;
}

// The size each title is made at, so that the whole disc comes out at the
// size asked: what the menus and the titles taken as they are leave, shared
// out by the converted titles' lengths (0 for a copied title).
std::vector<std::int64_t> titleTargets(const DiscPlan& plan, const MenuDiscJob& job)
{
    std::vector<std::int64_t> targets(plan.titles.size(), 0);
    std::int64_t left = job.targetSize - menuRoom(plan);
    double converted = 0;
    std::vector<bool> copied(plan.titles.size(), false);
    for (std::size_t i = 0; i < plan.titles.size(); ++i) {
        const PlannedTitle& t = plan.titles[i];
        copied[i] = takenAsItIs(t.path, ConvertedRole::All, -1);
        if (copied[i])
            left -= std::max<std::int64_t>(0, fileSize64(t.path));
        else
            converted += t.duration;
    }
    if (left <= 0 || converted <= 0)
        throw KovaException("--target-size " + job.targetSizeText + ": the menus (about " +
                            std::to_string(menuRoom(plan) >> 10) +
                            " KiB) and the titles taken as they are leave no "
                            "room for the converted titles; give a larger size");
    for (std::size_t i = 0; i < plan.titles.size(); ++i)
        if (!copied[i])
            targets[i] = static_cast<std::int64_t>(static_cast<double>(left) * plan.titles[i].duration / converted);
    return targets;
}

// A disc that missed the size asked says so (its menus took more room than
// was kept for them, or its pictures could not use the bits).
void reportDiscSize(const MenuDiscJob& job)
{
    const std::int64_t size = fileSize64(job.output);
    const double share = static_cast<double>(size) / static_cast<double>(job.targetSize);
    if (size < 0 || (share >= 0.97 && share <= 1.005)) return;
    beginWarning();
    console().printf("File: %s: the disc came to %lld bytes, %.1f %% of the %s asked for\n", job.output.c_str(),
                     static_cast<long long>(size), share * 100, job.targetSizeText.c_str());
}

} // namespace

MenuDiscResult buildMenuDisc(const MenuDiscJob& job)
{
    MenuDiscResult result;
    const std::string base = baseOf(job.output);
    result.workDirectory = job.workDirectory.empty() ? base + ".work/" : job.workDirectory;
    if (result.workDirectory.back() != '/') result.workDirectory += '/';
    result.projectFile = base + ".project.xml";
    {
        std::error_code ec;
        std::filesystem::create_directories(result.workDirectory, ec);
        if (ec || !std::filesystem::is_directory(result.workDirectory))
            throw KovaException("Directory: " + result.workDirectory + ": the titles and menus cannot be kept there (" +
                                (ec ? ec.message() : std::string("not a folder")) + "); name another one with -t");
    }

    const DiscPlan plan = planDisc(job.request);
    Console& out = console();
    const std::vector<std::int64_t> targets =
        job.targetSize > 0 ? titleTargets(plan, job) : std::vector<std::int64_t>(plan.titles.size(), 0);
    std::vector<DiscTitle> titles;
    for (const PlannedTitle& p : plan.titles) {
        stopWhenInterrupted();
        out.printf("Title %zu of %zu: %s\n", titles.size() + 1, plan.titles.size(), p.path.c_str());
        titles.push_back(
            convertTitle(p, result.workDirectory + p.objectName + ".avi", job.transcode, targets[titles.size()]));
    }
    stopWhenInterrupted();

    MenuArtwork artwork;
    std::vector<DiscMenu> menus = buildDiscMenus(plan.discTitle, plan.menuLanguage, titles,
                                                 [&](const std::string& label) { return artwork.labelWidth(label); });
    for (DiscMenu& m : menus) {
        stopWhenInterrupted();
        artwork.write(m, result.workDirectory);
    }
    writeProjectFile(result.projectFile, projectText(plan.menuLanguage, titles, menus, folderOf(result.projectFile)));
    out.printf("The authoring project: %s\n", result.projectFile.c_str());

    // The disc itself, from the project, as -x builds it.
    if (setTempDirectory(result.workDirectory) != 0)
        throw KovaException("Directory: " + result.workDirectory + ": the name is too long; name another one with -t");
    std::string errorText;
    const int handle = loadProject(result.projectFile, errorText);
    if (handle < 0) {
        std::string why = errorText;
        for (const std::string& line : takeProjectFailureNotes()) why += (why.empty() ? "" : "; ") + line;
        throw KovaException("File: " + result.projectFile + ": the project written cannot be read: " + why);
    }
    struct Release {
        int handle;
        ~Release() { releaseProject(handle); }
    } release{handle};
    if (generateMediaFile(handle, job.output, errorText) < 0) {
        std::string why = errorText;
        for (const std::string& line : takeProjectFailureNotes()) why += (why.empty() ? "" : "; ") + line;
        throw KovaException("File: " + job.output + ": the disc cannot be built from " + result.projectFile + ": " +
                            why);
    }
    if (job.targetSize > 0) reportDiscSize(job);
    result.titles = static_cast<int>(titles.size());
    result.menus = static_cast<int>(menus.size());
    return result;
}

} // namespace kova
