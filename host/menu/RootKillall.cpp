// killall of the menu host: vrix-menu puts it first on the plug-in's PATH.
// The plug-in stops and restarts the daemon with "killall -USR1 Vrix", which
// on the receiver reaches its one daemon; on a PC it would reach every
// daemon of every root. This killall signals only the processes of that
// name whose environment holds the same VRIX_ROOT as its own (none when its
// own is unset or empty), and logs each one it signals on standard error.
//
//   killall [-SIGNAL | -s SIGNAL] NAME...
//
// SIGNAL is a name (USR1, SIGUSR1) or a number; TERM when none is given.
// Exits with 0 when every name reached at least one process, 1 otherwise.

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

struct SignalName {
    const char* name;
    int number;
};

constexpr std::array<SignalName, 10> kSignals = {{
    {"HUP", SIGHUP}, {"INT", SIGINT}, {"QUIT", SIGQUIT}, {"KILL", SIGKILL}, {"USR1", SIGUSR1},
    {"USR2", SIGUSR2}, {"ALRM", SIGALRM}, {"TERM", SIGTERM}, {"CONT", SIGCONT}, {"STOP", SIGSTOP},
}};

// The signal of "USR1", "SIGUSR1" or "10"; 0 when it is none of them.
int parseSignal(const char* text)
{
    if (std::strncmp(text, "SIG", 3) == 0)
        text += 3;
    for (const SignalName& s : kSignals) {
        if (std::strcmp(text, s.name) == 0)
            return s.number;
    }
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && number > 0 && number < NSIG)
        return static_cast<int>(number);
    return 0;
}

const char* signalName(int signo)
{
    for (const SignalName& s : kSignals) {
        if (s.number == signo)
            return s.name;
    }
    return "?";
}

// A file of /proc, at most limit bytes of it.
bool readProcFile(const std::string& path, std::size_t limit, std::string& content)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    content.clear();
    char buffer[4096];
    while (content.size() < limit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - content.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// The name of a process as killall compares it: the kernel's command name,
// which is cut to 15 characters; a longer name is compared with the last
// part of the program path the process was started with.
bool hasName(const std::string& proc, const std::string& name)
{
    constexpr std::size_t kCommLength = 15;
    std::string comm;
    if (!readProcFile(proc + "/comm", 64, comm))
        return false;
    if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    if (name.size() <= kCommLength)
        return comm == name;
    if (comm != name.substr(0, kCommLength))
        return false;
    std::string cmdline;
    if (!readProcFile(proc + "/cmdline", 4096, cmdline))
        return false;
    const std::string program = cmdline.substr(0, cmdline.find('\0'));
    const std::size_t slash = program.rfind('/');
    return (slash == std::string::npos ? program : program.substr(slash + 1)) == name;
}

// VRIX_ROOT of a process's environment ("" when unset); false when the
// environment cannot be read.
bool processRoot(const std::string& proc, std::string& root)
{
    // The environment a process was started with; far below this bound.
    constexpr std::size_t kEnvironLimit = 1 << 20;
    std::string environ;
    if (!readProcFile(proc + "/environ", kEnvironLimit, environ))
        return false;
    root.clear();
    constexpr char key[] = "VRIX_ROOT=";
    for (std::size_t at = 0; at < environ.size();) {
        std::size_t end = environ.find('\0', at);
        if (end == std::string::npos)
            end = environ.size();
        if (environ.compare(at, sizeof key - 1, key) == 0) {
            root = environ.substr(at + sizeof key - 1, end - at - (sizeof key - 1));
            break;
        }
        at = end + 1;
    }
    return true;
}

// Whether two roots are the same folder: the same text, or two paths of
// one folder (a relative one taken from the folder given).
bool sameRoot(const std::string& own, const std::string& other, const std::string& otherFolder)
{
    if (own.empty() || other.empty())
        return own.empty() && other.empty();
    if (own == other)
        return true;
    struct stat a {}, b {};
    const std::string otherPath = other.front() == '/' ? other : otherFolder + "/" + other;
    return ::stat(own.c_str(), &a) == 0 && ::stat(otherPath.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// A handle on the process taken before it is looked at, so that the signal
// goes to the process that was checked even if its id is taken again
// meanwhile; -1 where the kernel has none (kill by id then).
int openProcess(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

bool sendSignal(int handle, pid_t pid, int signo)
{
#ifdef SYS_pidfd_send_signal
    if (handle >= 0)
        return ::syscall(SYS_pidfd_send_signal, handle, signo, nullptr, 0) == 0;
#endif
    (void)handle;
    return ::kill(pid, signo) == 0;
}

// Signals the processes of that name in the root; how many it reached.
int signalProcesses(const std::string& name, const std::string& ownRoot, int signo)
{
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        std::fprintf(stderr, "killall: cannot list the processes: %s\n", std::strerror(errno));
        return 0;
    }
    int reached = 0;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || id <= 0 || id == ::getpid())
            continue;
        const pid_t pid = static_cast<pid_t>(id);
        const std::string dir = std::string("/proc/") + entry->d_name;
        const int handle = openProcess(pid);
        std::string root;
        if (hasName(dir, name) && processRoot(dir, root) && sameRoot(ownRoot, root, dir + "/cwd")) {
            if (sendSignal(handle, pid, signo)) {
                std::fprintf(stderr, "killall: SIG%s to %s, process %ld, root \"%s\"\n", signalName(signo),
                             name.c_str(), id, root.c_str());
                ++reached;
            } else {
                std::fprintf(stderr, "killall: %s, process %ld: %s\n", name.c_str(), id, std::strerror(errno));
            }
        }
        if (handle >= 0)
            ::close(handle);
    }
    ::closedir(proc);
    return reached;
}

void usage()
{
    std::fprintf(stderr, "usage: killall [-SIGNAL | -s SIGNAL] NAME...\n"
                         "signals only the processes of that name whose VRIX_ROOT is this one's\n");
}

}  // namespace

int main(int argc, char** argv)
{
    int signo = SIGTERM;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* signal = nullptr;
        if ((std::strcmp(arg, "-s") == 0 || std::strcmp(arg, "--signal") == 0) && i + 1 < argc)
            signal = argv[++i];
        else if (arg[0] == '-' && arg[1] != '\0')
            signal = arg + 1;
        else
            names.emplace_back(arg);
        if (signal != nullptr && (signo = parseSignal(signal)) == 0) {
            std::fprintf(stderr, "killall: unknown signal \"%s\"\n", signal);
            return 1;
        }
    }
    if (names.empty()) {
        usage();
        return 1;
    }
    const char* rootVariable = std::getenv("VRIX_ROOT");
    const std::string ownRoot = rootVariable != nullptr ? rootVariable : "";
    int result = 0;
    for (const std::string& name : names) {
        if (signalProcesses(name, ownRoot, signo) == 0) {
            std::fprintf(stderr, "killall: no process named %s in root \"%s\"\n", name.c_str(), ownRoot.c_str());
            result = 1;
        }
    }
    return result;
}
