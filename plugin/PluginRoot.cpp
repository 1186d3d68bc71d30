#include "PluginRoot.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string vRootPath(const char* path)
{
    const char* root = std::getenv("VRIX_ROOT");
    if (root == nullptr || *root == '\0')
        return path;
    return std::string(root) + path;
}

std::FILE* vOpenRegularFile(const char* path)
{
    // O_NONBLOCK: the open of a FIFO returns at once; on a regular file it
    // changes nothing.
    const int fd = ::open(vRootPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    std::FILE* file = nullptr;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        file = ::fdopen(fd, "r");
    if (file == nullptr)
        ::close(fd);
    return file;
}
