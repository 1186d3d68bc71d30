#pragma once
// Every absolute path the configurator opens, creates, lists or removes goes
// through vRootPath(): below $VRIX_ROOT when that is set and not empty, as it
// stands otherwise (on the receiver).

#include <cstdio>
#include <string>

std::string vRootPath(const char* path);

// Opens vRootPath(path) for reading as text when it is a regular file
// (symbolic links followed); null otherwise. The open never waits: a FIFO
// without a writer, a device, a folder or a socket at the path counts as no
// file, so that nothing another process puts there can freeze the host or
// feed it without end.
std::FILE* vOpenRegularFile(const char* path);
