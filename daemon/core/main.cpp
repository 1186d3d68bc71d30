// Vrix: the subtitle daemon of the receiver.

#include "common/Log.h"
#include "core/Settings.h"
#include "core/SubtitleApp.h"
#include "platform/RootPath.h"

#include <csignal>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace {

void onExitSignal(int)
{
    running = 0;
}

void installSignalHandlers()
{
    // No SA_RESTART: a signal cuts the loop's sleep short.
    struct sigaction action {};
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGUSR1, &action, nullptr);
    sigaction(SIGUSR2, &action, nullptr);
}

void waitForFramebuffer()
{
    const std::string device = rootPath("/dev/fb/0");
    for (;;) {
        const int fd = ::open(device.c_str(), O_RDWR);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        ::sleep(1);
    }
}

}  // namespace

int main()
{
    installSignalHandlers();
    setDefaultSettings();
    waitForFramebuffer();

    logPrintf("Vrixd: Booting...\n");
    logPrintf("Vrixd: %s\n", "Compiled: " __DATE__ " " __TIME__);
    logPrintf("Vrixd: Version = %s\n", kVrixVersion);
    logPrintf("Vrixd: Booting done\n");

    auto app = std::make_unique<SubtitleApp>();
    app->run();
    app.reset();
    return 0;
}
