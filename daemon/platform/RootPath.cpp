/*
 * Resolves the daemon's paths against a root folder and opens files only when they are regular.
 * removeFile() and fileReadable() call rootPath() themselves, whereas openRegularFile() expects a
 * path that has already been through it. Both openers share openRegular(), which checks the type
 * on the open descriptor, so the file checked is the file read.
 */
#include "platform/RootPath.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A descriptor of the regular file at path, or -1. O_NONBLOCK makes the
// open of a FIFO return at once; on a regular file it changes nothing.
int openRegular(const std::string& path, bool* notRegular)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (notRegular != nullptr)
            *notRegular = true;
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string rootPath(const char* path)
{
    const char* root = std::getenv("VRIX_ROOT");
    if (root == nullptr || *root == '\0' || path == nullptr || path[0] != '/')
        return path ? std::string(path) : std::string();
    std::string resolved(root);
    // The path brings its own leading slash: a root of /srv/box/ and /tmp/a give /srv/box/tmp/a.
    while (!resolved.empty() && resolved.back() == '/')
        resolved.pop_back();
    resolved += path;
    return resolved;
}

bool removeFile(const char* path)
{
    return ::unlink(rootPath(path).c_str()) == 0;
}

bool fileReadable(const char* path)
{
    const int fd = openRegular(rootPath(path), nullptr);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::FILE* openRegularFile(const std::string& resolvedPath, bool* notRegular)
{
    const int fd = openRegular(resolvedPath, notRegular);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor and fclose() closes it.
    std::FILE* file = ::fdopen(fd, "r");
    if (file == nullptr)
        ::close(fd);
    return file;
}
