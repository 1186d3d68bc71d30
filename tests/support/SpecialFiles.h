#pragma once
// What another process may put where the system expects a regular file:
// a FIFO (an open for reading would wait for a writer), a link to a device
// that never ends, a folder.

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace special {

enum class Kind { Fifo, LinkToDevZero, Folder };

constexpr Kind kAll[] = {Kind::Fifo, Kind::LinkToDevZero, Kind::Folder};

inline const char* name(Kind kind)
{
    switch (kind) {
    case Kind::Fifo:
        return "FIFO";
    case Kind::LinkToDevZero:
        return "link to /dev/zero";
    case Kind::Folder:
        return "folder";
    }
    return "?";
}

// Makes one at path, which must not exist yet; false when that fails.
inline bool make(Kind kind, const std::string& path)
{
    switch (kind) {
    case Kind::Fifo:
        return ::mkfifo(path.c_str(), 0644) == 0;
    case Kind::LinkToDevZero:
        return ::symlink("/dev/zero", path.c_str()) == 0;
    case Kind::Folder:
        return ::mkdir(path.c_str(), 0755) == 0;
    }
    return false;
}

}  // namespace special
