/*
 * Keeps a single failure text for the whole process: noting fills it only while it is empty,
 * replacing overwrites it, and clearing or printing empties it for the next failure.
 */
#include "core/FailureCause.h"

#include "core/Console.h"

#include <cstring>

namespace kova {

namespace {
std::string& noted()
{
    static std::string cause;
    return cause;
}
} // namespace

void noteFailureCause(std::string text)
{
    if (noted().empty()) noted() = std::move(text);
}

void noteSystemFailure(const std::string& what, int error) { noteFailureCause(what + ": " + systemErrorText(error)); }

void replaceFailureCause(std::string text) { noted() = std::move(text); }

// The reference is to the live slot, so a later note, replacement or clear changes what it reads.
const std::string& failureCause() { return noted(); }

void clearFailureCause() { noted().clear(); }

void printFailureCause()
{
    std::string cause;
    // Swapping empties the slot before anything is written and leaves the text in a local.
    cause.swap(noted());
    if (cause.empty()) return;
    Console& out = console();
    out.write(cause);
    out.write("\n");
}

std::string systemErrorText(int error)
{
    char buffer[256];
    // The GNU form returns the text, which may or may not be the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text ? std::string(text) : "error " + std::to_string(error);
}

} // namespace kova
