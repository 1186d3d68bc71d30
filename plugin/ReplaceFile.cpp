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
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// As many links as the system itself follows before it gives up (ELOOP).
constexpr int kMaxLinks = 40;

// The path of the file that path names, its symbolic links followed (a
// link's relative target counts from the link's folder); a link whose
// target does not exist names that target. False on a loop of links or a
// link that cannot be read.
bool followLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        std::vector<char> text(4096);
        const ssize_t n = ::readlink(target.c_str(), text.data(), text.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= text.size())
            return false;
        const std::string next(text.data(), static_cast<std::size_t>(n));
        target = next.front() == '/' ? next : folderOf(target) + "/" + next;
    }
    return false;
}

}  // namespace

bool vReplaceFile(const std::string& path, const std::string& content, mode_t mode)
{
    std::string target;
    if (!followLinks(path, target))
        return false;
    // A rename gives the name a new file: the file's other names would keep
    // the old content.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1)
        return false;
    // In the same folder, so that the rename never crosses file systems.
    std::vector<char> temporary(target.begin(), target.end());
    for (char c : {'.', 'X', 'X', 'X', 'X', 'X', 'X', '\0'})
        temporary.push_back(c);
    // mkostemp creates the file with mode 0600 (less under a strict umask);
    // fchmod makes it exactly the mode asked for.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool done = ::fchmod(fd, mode) == 0 && writeWhole(fd, content) && ::fsync(fd) == 0;
    done = ::close(fd) == 0 && done;
    done = done && ::rename(temporary.data(), target.c_str()) == 0;
    if (!done) {
        ::unlink(temporary.data());
        return false;
    }
    syncFolder(folderOf(target));
    return true;
}
