#include "disc/DiscBuilder.h"

#include "core/Console.h"
#include "core/Interrupt.h"
#include "core/KovaException.h"
#include "disc/MenuArtwork.h"
#include "disc/ProjectWriter.h"
#include "disc/TitleConversion.h"
#include "project/ProjectApi.h"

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
    std::vector<DiscTitle> titles;
    for (const PlannedTitle& p : plan.titles) {
        stopWhenInterrupted();
        out.printf("Title %zu of %zu: %s\n", titles.size() + 1, plan.titles.size(), p.path.c_str());
        titles.push_back(convertTitle(p, result.workDirectory + p.objectName + ".avi", job.transcode));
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
        throw KovaException("File: " + job.output + ": the disc cannot be built from " + result.projectFile + ": " + why);
    }
    result.titles = static_cast<int>(titles.size());
    result.menus = static_cast<int>(menus.size());
    return result;
}

} // namespace kova
