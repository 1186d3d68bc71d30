#include "ReplaceFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool writeWhole(int fd, const std::string& content)
{
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// The folder's own entry reaches the disk too, so that the new name
// survives a power cut. Best effort: the file is in place already.
void syncFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool vReplaceFile(const std::string& path, const std::string& content, mode_t mode)
{
    // In the same folder, so that the rename never crosses file systems.
    std::vector<char> temporary(path.begin(), path.end());
    for (char c : {'.', 'X', 'X', 'X', 'X', 'X', 'X', '\0'})
        temporary.push_back(c);
    // mkostemp creates the file with mode 0600 (less under a strict umask);
    // fchmod makes it exactly the mode asked for.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool done = ::fchmod(fd, mode) == 0 && writeWhole(fd, content) && ::fsync(fd) == 0;
    done = ::close(fd) == 0 && done;
    done = done && ::rename(temporary.data(), path.c_str()) == 0;
    if (!done) {
        ::unlink(temporary.data());
        return false;
    }
    syncFolder(path);
    return true;
}
