#pragma once
// Makers of the standard file tests, one file per group of tests; the list
// in FileTests.cpp puts them in their order.
#include "check/FileTests.h"

#include <memory>

namespace kova {

// TrackCountTests.cpp
std::unique_ptr<FileTest> oneVideoTrackTest();
std::unique_ptr<FileTest> audioTrackLimitTest();
std::unique_ptr<FileTest> subtitleTrackLimitTest();
std::unique_ptr<FileTest> formatCountTest();
std::unique_ptr<FileTest> streamNameFormatTest();
std::unique_ptr<FileTest> streamCountTest();

// IndexTests.cpp
std::unique_ptr<FileTest> indexTracksTest();
std::unique_ptr<FileTest> moviAgainstIndexTest();
std::unique_ptr<FileTest> indexValuesTest();
std::unique_ptr<FileTest> junkChunksTest();

// CodecTests.cpp
std::unique_ptr<FileTest> videoFourccTest();
std::unique_ptr<FileTest> subtitleFourccTest();
std::unique_ptr<FileTest> audioFormatTagTest();
std::unique_ptr<FileTest> audioExtraSizeTest();
std::unique_ptr<FileTest> audioRateTest();

// LengthTests.cpp
std::unique_ptr<FileTest> videoLengthTest();
std::unique_ptr<FileTest> audioLengthTest();
std::unique_ptr<FileTest> mainHeaderFramesTest();

} // namespace kova
