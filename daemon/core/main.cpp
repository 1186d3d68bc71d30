// Vrix: the subtitle daemon of the receiver.

#include "common/Log.h"
#include "core/Settings.h"
#include "core/SubtitleApp.h"
#include "platform/RootPath.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace {

void onExitSignal(int)
{
    running = 0;
}

void onReloadSignal(int)
{
    reloadSignalled = 1;
}

void installHandler(int signo, void (*handler)(int))
{
    // No SA_RESTART: a signal cuts the loop's sleep short.
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signo, &action, nullptr);
}

// SIGUSR1 and SIGUSR2 (the configurator's Kill and Restart), SIGTERM (a
// start-up script's stop) and SIGINT (Ctrl-C) end the daemon alike; SIGHUP
// asks for a reload. The handlers are installed and the signals unblocked
// whatever the process inherited (a shell script's background job starts
// with SIGINT ignored).
void installSignalHandlers()
{
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signo : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT}) {
        installHandler(signo, onExitSignal);
        sigaddset(&handled, signo);
    }
    installHandler(SIGHUP, onReloadSignal);
    sigaddset(&handled, SIGHUP);
    sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

// False when a signal ended the wait before the framebuffer appeared.
bool waitForFramebuffer()
{
    const std::string device = rootPath("/dev/fb/0");
    while (running) {
        const int fd = ::open(device.c_str(), O_RDWR);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        ::sleep(1);  // a signal cuts it short
    }
    return false;
}

// A stop before there was a screen: the lines the daemon ends with.
void logExitLines()
{
    logPrintf("Vrixd: Received exit signal...\n");
    logPrintf("Vrixd: Bye bye...come back any time!\n");
}

// --help and --version: true when arg was one of them (then printed).
bool answerCommandLine(const std::string& arg)
{
    if (arg == "--version") {
        std::printf("Vrix %s\n", kVrixVersion);
        return true;
    }
    if (arg != "--help" && arg != "-h")
        return false;
    std::printf("usage: Vrix\n"
                "The subtitle daemon of the receiver; it takes no arguments. It waits until /dev/fb/0 can\n"
                "be opened, reads /var/tuxbox/config/Vrix/Vrix.conf, follows the service the host writes\n"
                "into /tmp/Vrixd.pmt and draws its subtitles. SIGUSR1, SIGUSR2, SIGTERM or SIGINT end it,\n"
                "SIGHUP reloads its settings. On a PC every absolute path is taken below VRIX_ROOT.\n"
                "\n"
                "  -h, --help     this help\n"
                "  --version      the version\n"
                "\n"
                "Example:\n"
                "  VRIX_ROOT=/tmp/root Vrix\n");
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // The daemon takes no arguments; these two only print.
    if (argc > 1 && answerCommandLine(argv[1]))
        return 0;
    installSignalHandlers();
    setDefaultSettings();
    if (!waitForFramebuffer()) {
        logExitLines();
        return 0;
    }

    logPrintf("Vrixd: Booting...\n");
    logPrintf("Vrixd: %s\n", "Compiled: " __DATE__ " " __TIME__);
    logPrintf("Vrixd: Version = %s\n", kVrixVersion);
    logPrintf("Vrixd: Booting done\n");

    auto app = std::make_unique<SubtitleApp>();
    app->run();
    app.reset();
    return 0;
}
