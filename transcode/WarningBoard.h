#pragma once
// WARNING lines noted by the stages of a conversion, on whatever thread
// they run, and printed by the thread that asks for chunks: the console is
// written from one thread only.
#include <mutex>
#include <string>
#include <vector>

namespace kova {

class WarningBoard {
public:
    // A line without "WARNING: ", ending in a line break.
    void post(std::string line)
    {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::string> out;
        out.swap(lines_);
        return out;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

} // namespace kova
