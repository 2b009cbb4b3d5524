/*
 * Holds the program's one AC-3 silence source in an atomic pointer and calls it on request.
 */
#include "mux/SilentAudio.h"

#include <atomic>

namespace kova {

namespace {

std::atomic<Ac3SilenceSource> ac3Source{nullptr};

} // namespace

void setAc3SilenceSource(Ac3SilenceSource source) { ac3Source.store(source); }

std::vector<std::uint8_t> silentAc3Frame(const std::uint8_t* header)
{
    // Loaded once, so the pointer tested is the pointer called.
    const Ac3SilenceSource source = ac3Source.load();
    return source ? source(header) : std::vector<std::uint8_t>{};
}

} // namespace kova
