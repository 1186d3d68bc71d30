#pragma once
// Every absolute path the daemon opens, creates, lists or removes goes
// through rootPath(): below $VRIX_ROOT when that is set and not empty, as it
// stands otherwise (on the receiver).
//
// Files that come from outside (settings, host files in /tmp, flag files,
// override files, the host's configuration and skins) are opened only as
// regular files: the open never waits (a FIFO without a writer cannot hold
// it) and a FIFO, a device, a folder or a socket in their place counts as
// absent, so that nothing another process puts there can stall the daemon
// or feed it without end.

#include <cstdio>
#include <string>

std::string rootPath(const char* path);

// unlink(2) of rootPath(path); true when the file was removed.
bool removeFile(const char* path);

// Whether rootPath(path) is a regular file that can be opened for reading
// (following symbolic links); the file is closed again.
bool fileReadable(const char* path);

// Opens a file (a resolved path, symbolic links followed) for reading as
// stdio text when it is a regular file; null otherwise. When something
// other than a regular file is there, notRegular (if given) is set to true.
std::FILE* openRegularFile(const std::string& resolvedPath, bool* notRegular = nullptr);
