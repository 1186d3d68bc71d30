#pragma once
// The configurator's trace: printf-style, and it prints nothing.

void vDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
