#pragma once
// One line of the settings file against one key: the key in the first
// column, any amount of white space (none included), then the value.

#include "eString.h"

// An integer, read as the daemon reads it (common/SettingNumber.h):
// optional sign, then hexadecimal after "0x", octal after a leading 0,
// decimal otherwise (decimalOnly: always decimal). Values beyond the range
// of int are held at its ends. Anything after the number is ignored.
bool vMatchInteger(const char* line, const char* key, bool decimalOnly, int& value);

// A word: the value up to the first white space. It must not be empty
// unless emptyAllowed: then the key followed by nothing but white space
// gives an empty word.
bool vMatchWord(const char* line, const char* key, eString& word, bool emptyAllowed = false);
