#pragma once
// The toolkit's string: a std::string that can be built from a null pointer
// and formatted printf-style.

#include <string>

class eString : public std::string {
public:
    eString() = default;
    eString(const char* text) : std::string(text ? text : "") {}
    eString(const std::string& text) : std::string(text) {}
    eString(const char* text, size_type length) : std::string(text ? text : "", text ? length : 0) {}

    // Formats into the string (replacing its content) and returns it.
    eString& sprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};
