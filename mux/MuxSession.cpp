#include "mux/MuxSession.h"

namespace kova {

// The engine behind the session is still to come: the inputs are accepted
// and mux() reports that writing a title is not implemented.
MuxSession::MuxSession() = default;
MuxSession::~MuxSession() = default;

Result MuxSession::setOutput(const std::string& path)
{
    output_ = path;
    return KOVAMUX_SUCCESS;
}

Result MuxSession::addVideo(const std::string&, const std::string&) { return output_.empty() ? KOVAMUX_FAILURE : KOVAMUX_SUCCESS; }
Result MuxSession::addFile(const std::string&, int, int) { return output_.empty() ? KOVAMUX_FAILURE : KOVAMUX_SUCCESS; }
Result MuxSession::addAudio(const std::string&, const std::string&, int, int) { return output_.empty() ? KOVAMUX_FAILURE : KOVAMUX_SUCCESS; }
Result MuxSession::addSubtitle(const std::string&, const std::string&, int, bool, int) { return output_.empty() ? KOVAMUX_FAILURE : KOVAMUX_SUCCESS; }
Result MuxSession::addJoin(const std::string&) { return output_.empty() ? KOVAMUX_FAILURE : KOVAMUX_SUCCESS; }
Result MuxSession::setMenuMode(bool on)
{
    menuMode_ = on;
    return output_.empty() ? KOVAMUX_FAILURE : KOVAMUX_SUCCESS;
}
Result MuxSession::setPreloadSubtitles(bool on)
{
    preloadSubtitles_ = on;
    return output_.empty() ? KOVAMUX_FAILURE : KOVAMUX_SUCCESS;
}
Result MuxSession::mux() { return output_.empty() ? KOVAMUX_FAILURE : KOVAMUX_NOTIMPL; }

} // namespace kova
