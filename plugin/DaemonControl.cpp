#include "DaemonControl.h"

#include "PluginRoot.h"
#include "vDebug.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ---- the child process

// Closes every descriptor above standard error, so that a command never
// holds the host's files, sockets or devices. 3 to 89 at the least; all of
// them when the kernel offers close_range.
void closeHostDescriptors()
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0)
        return;
#endif
    for (int fd = 3; fd <= 89; ++fd)
        ::close(fd);
    const long max = ::sysconf(_SC_OPEN_MAX);
    for (long fd = 90; fd < max && fd < 65536; ++fd)
        ::close(static_cast<int>(fd));
}

// The command's exit status, or -1 when it could not be run or was ended
// by a signal.
int runAndWait(char* const argv[])
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        closeHostDescriptors();
        ::execvp(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    pid_t waited = -1;
    while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    return waited == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// ---- flag files

bool vFlagFileReadable(const char* path)
{
    std::FILE* file = vOpenRegularFile(path);
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

void vTouchFlagFile(const char* path)
{
    // /tmp is everyone's: a link planted at the flag's path must not make
    // the plug-in create, or write to, whatever the link names. A new file
    // is created without following a link; an existing one is only touched
    // when it is a regular file, and its mode is never changed.
    const std::string rooted = vRootPath(path);
    const int fd =
        ::open(rooted.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    struct stat st {};
    if (errno != EEXIST || ::lstat(rooted.c_str(), &st) != 0) {
        vDebug("Could not create %s.\n", path);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        vDebug("%s is no regular file: left alone.\n", path);
        return;
    }
    // No open: the time stamps are set on the name, never through a link.
    ::utimensat(AT_FDCWD, rooted.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
}

void vRemoveFlagFile(const char* path)
{
    ::unlink(vRootPath(path).c_str());
}

// ---- signals by process name

bool vKillallVrix(const char* signalOption)
{
    char killall[] = "killall";
    char process[] = "Vrix";
    char option[8] = {};
    for (std::size_t i = 0; i + 1 < sizeof option && signalOption[i] != '\0'; ++i)
        option[i] = signalOption[i];
    char* const argv[] = {killall, option, process, nullptr};
    return runAndWait(argv) == 0;
}
