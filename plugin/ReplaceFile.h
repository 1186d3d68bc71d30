#pragma once
// Replaces a file whole or not at all: the new content goes into a
// temporary file beside it, which is written, flushed to the disk and then
// renamed over the old one. A symbolic link at the path is replaced by the
// file, as a rename does; what it named is left alone.

#include <string>
#include <sys/types.h>

// True when the file at path now holds content, with the given mode. On
// false (no room, no permission, no such folder, a folder at the path) the
// old file is untouched and no temporary file is left.
bool vReplaceFile(const std::string& path, const std::string& content, mode_t mode);
