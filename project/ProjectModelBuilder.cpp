/*
 * Turns a loaded project into its output file by one of three routes: a project that names a model
 * file goes to the generator unchanged, a single title without menus is muxed directly, and a
 * project with menus is built into a model that is written out and handed to the generator.
 * Expected failures come back as negative codes with a message or a noted report, while exceptions
 * of the generator pass through. checkProjectReferences tests for the same routes in the same
 * order, so its answer matches what a real build would meet.
 */
#include "project/ProjectModelBuilder.h"

#include "project/ModelBuilder.h"

#include "avi/FileUtil.h"
#include "core/KovaException.h"
#include "core/StreamName.h"
#include "generator/KovaMediaGenerator.h"
#include "model/ModelFiles.h"
#include "model/ModelNodes.h"
#include "project/MuxStreams.h"
#include "project/ProjectApi.h"
#include "project/ProjectRecords.h"
#include "xml/TextConvert.h"

#include <memory>
#include <vector>

namespace kova {

using namespace modelbuild;

bool isCompleteStreamName(ProjectStreamType type, const std::string& name)
{
    // The prefix ties the name to the type asked for, so "Subtitle - fr;01" is refused for an
    // audio stream although it is well formed on its own.
    const std::string prefix = std::string(typeWord(type)) + " - ";
    return name.rfind(prefix, 0) == 0 && isValidStreamName(name);
}

std::string completeStreamName(ProjectStreamType type, const std::u16string& language)
{
    // A language of "fr-CA" is cut to "fr" and gives a name ending in "fr;01". An empty language
    // passes through substr without an exception, fails the size test and becomes "en". The size
    // counts UTF-8 bytes, not characters.
    std::string code = toUtf8(language.substr(0, 2));
    if (code.size() != 2 || languageName(code) == nullptr) code = "en";
    return std::string(typeWord(type)) + " - " + code + ";01";
}

namespace {

// A project of several titles needs menus: the message, or empty.
std::string titlesWithoutMenus(const Project& project)
{
    // A project without any title gets the message too, which is why the position below looks at
    // the title count before it reads titles[1].
    if ((project.menus && !project.menus->groups.empty()) || project.titles.size() == 1) return {};
    std::string text = "Files with multiple titles must have at least one menu";
    if (!project.projectFile.empty())
        text =
            positionPrefix(project.projectFile, project.titles.size() > 1 ? project.titles[1].at : SourcePosition{}) +
            text + ": a project of " + std::to_string(project.titles.size()) +
            " titles needs a Menus element with a menu that leads to them";
    return text;
}

std::string buildErrorText(const Project& project, const BuildError& e)
{
    std::string text = e.text;
    if (e.at.known()) text = positionPrefix(project.projectFile, e.at) + text;
    if (!e.cause.empty()) text += ": " + e.cause;
    return text;
}

} // namespace

int checkProjectReferences(const Project& project, std::string& errorText)
{
    errorText.clear();
    if (project.isMenuModelProject()) return 0;
    if (!project.menus || project.menus->groups.empty()) {
        errorText = titlesWithoutMenus(project);
        return errorText.empty() ? 0 : -1;
    }
    TemporaryFiles none;
    try {
        ModelBuilder(project, none).resolveOnly();
    } catch (const BuildError& e) {
        errorText = buildErrorText(project, e);
        return e.code;
    }
    return 0;
}

int generateMediaFile(const Project& project, const std::string& output, std::string& errorText,
                      const MediaFileGenerator& generator)
{
    errorText.clear();

    // A project that names a model file goes to the generator as it is.
    if (project.isMenuModelProject()) {
        std::string base;
        // An output name without an extension is accepted on this route and used whole, since the
        // base only names the log here. The route with menus refuses such a name, because its
        // model file is named from the base.
        if (!baseOf(output, base)) base = output;
        generator(project.sourcePath, tempDirectory(), output, headerMenuBackground(), nullptr, nullptr, base + ".log",
                  false);
        return 0;
    }

    // Without menus the one title becomes the output itself.
    if (!project.menus || project.menus->groups.empty()) {
        if (project.titles.size() != 1) {
            errorText = titlesWithoutMenus(project);
            return -1;
        }
        const ProjectTitle& title = project.titles.front();
        const std::vector<ProjectStream> streams = titleStreamsForMux(title);
        MuxFailure failure;
        if (muxStreamsToFile(streams, output, false, &failure) < 0) {
            // The details of the mux failure go to the noted report, and errorText carries just
            // the short word.
            noteProjectFailure(describeMuxFailure(failure, "Title " + toUtf8(title.name)));
            errorText = "Failure";
            return -2;
        }
        return 0;
    }

    std::string base;
    if (!baseOf(output, base)) {
        noteProjectFailure("Output " + output + ": the file name needs an extension (a '.')");
        return -4;
    }
    const std::string modelFile = modelFileNameForBase(base);

    // Declared outside the try block so that the temporary media made by build() outlives it: the
    // generator reads those files later, through the working model. Leaving the function by a
    // return or an exception ends their life.
    TemporaryFiles files;
    std::unique_ptr<KovaMediaManager> root;
    try {
        root = ModelBuilder(project, files).build();
    } catch (const BuildError& e) {
        errorText = buildErrorText(project, e);
        return e.code;
    }
    // The model the generator reads is a temporary file; the one beside the
    // output is written only once the output is complete, so a build that
    // fails or is stopped leaves an older model of that name as it was.
    const std::string workingModel = files.create(tempDirectory(), "KMD");
    if (workingModel.empty()) throw KovaException("Unable to write to file : " + modelFile + " in writeModelFile");
    writeModelFile(*root, workingModel);
    generator(workingModel, tempDirectory(), output, headerMenuBackground(), nullptr, nullptr, "", false);
    writeModelFile(*root, modelFile);
    return 0;
}

int generateMediaFile(int handle, const std::string& output, std::string& errorText)
{
    errorText.clear();
    const Project* project = projectForHandle(handle);
    if (!project) {
        noteProjectFailure("Project: no project is loaded under handle " + std::to_string(handle));
        return -5;
    }
    return generateMediaFile(*project, output, errorText, &generateKovaMediaFile);
}

} // namespace kova
