#pragma once
// UTF-8 text to code points and back. Malformed sequences (stray
// continuation bytes, overlong forms, surrogates, truncated ends) become
// U+FFFD, one per offending byte; nothing is read past the end.

#include <string>

std::u32string decodeUtf8(const std::string& text);
std::string encodeUtf8(const std::u32string& text);
