#pragma once
// Helpers of the conversion tests. Inputs made by ffmpeg in the test: a
// quiet run of ffmpeg into one file, argument lists laid end to end, the
// H.264 settings the inputs are coded with, a set of inputs made once for
// all tests of a program. A --transcode run that must succeed without a
// warning. What ffprobe reads of a file: entries of its streams, and the
// frame rate.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kova::test {

// Runs ffmpeg quietly on one thread with the arguments, overwriting out.
inline ProcessResult runFfmpeg(const std::vector<std::string>& args, const std::string& out)
{
    std::vector<std::string> all{"-nostdin", "-v", "error", "-y", "-threads", "1"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(out);
    return runProgram("ffmpeg", all);
}

// Makes dir/name with ffmpeg and returns its path; fails the test when
// ffmpeg cannot make it.
inline std::string makeInput(const ScratchDir& dir, const std::string& name, const std::vector<std::string>& args)
{
    const ProcessResult r = runFfmpeg(args, dir.file(name));
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.output;
    return dir.file(name);
}

// The argument lists one after the other.
inline std::vector<std::string> joined(const std::vector<std::vector<std::string>>& parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// H.264 as a phone or a download has it, made as fast as x264 can.
inline const std::vector<std::string> kH264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};

// Inputs made once, in a directory of their own, for all tests of a
// program; what ffmpeg could not make is named in failure(), which each
// test asserts empty.
class InputSet {
public:
    std::string file(const std::string& name) const { return dir_.file(name); }
    const std::string& failure() const { return failure_; }

    // Makes the input `name` with ffmpeg; a failure is noted under its name.
    void make(const std::string& name, const std::vector<std::string>& args)
    {
        const ProcessResult r = runFfmpeg(args, file(name));
        if (r.exitCode != 0) failure_ += name + ": " + r.output + "\n";
    }

protected:
    InputSet() = default;
    ~InputSet() = default;

    ScratchDir dir_;
    std::string failure_;
};

// One --transcode run that succeeds without a warning.
inline void convertWithoutWarnings(const std::string& input, const std::string& out)
{
    const ProcessResult run = runKovaMux({"--transcode", "-r", input, "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("WARNING"), std::string::npos) << run.output;
}

// The entries ffprobe shows of the chosen streams, one value a line,
// without the last line break.
inline std::string probe(const std::string& path, const std::string& streams, const std::string& entries)
{
    const ProcessResult r = runProgram("ffprobe", {"-v", "error", "-select_streams", streams, "-show_entries", entries,
                                                   "-of", "default=nw=1:nk=1", path});
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The frame rate of the first video stream as ffprobe reads it; 0 when it
// reads none.
inline double frameRateOf(const std::string& path)
{
    const ProcessResult r = runProgram("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                   "stream=r_frame_rate", "-of", "csv=p=0", path});
    int num = 0, den = 1;
    std::sscanf(r.output.c_str(), "%d/%d", &num, &den);
    return den > 0 ? static_cast<double>(num) / den : 0;
}

} // namespace kova::test
