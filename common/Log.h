#pragma once
// The daemon's one way to log: printf-style, written to standard error as it
// stands (no prefix, no line end added).

#include <cstddef>

// Size of the formatting buffer; a longer message is cut to size - 1 bytes.
constexpr std::size_t kLogBufferSize = 1024;

void logPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
