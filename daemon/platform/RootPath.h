#pragma once
// Every absolute path the daemon opens, creates, lists or removes goes
// through rootPath(): below $VRIX_ROOT when that is set and not empty, as it
// stands otherwise (on the receiver).

#include <string>

std::string rootPath(const char* path);

// unlink(2) of rootPath(path); true when the file was removed.
bool removeFile(const char* path);

// Whether rootPath(path) can be opened for reading (the file is closed again).
bool fileReadable(const char* path);
