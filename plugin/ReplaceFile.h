#pragma once
// Replaces a file whole or not at all: the new content goes into a
// temporary file beside it, which is written, flushed to the disk and then
// renamed over the old one. A symbolic link at the path is followed: the
// file it names is replaced and the link stays. A file with more than one
// name (a hard link) is refused, since a rename would part its names.

#include <string>
#include <sys/types.h>

// True when the file at path (its symbolic links followed) now holds
// content, with the given mode. On false (no room, no permission, no such
// folder, a folder at the path, a file with other names, a loop of links)
// the old file is untouched and no temporary file is left.
bool vReplaceFile(const std::string& path, const std::string& content, mode_t mode);
