// vrix-menu: the host in one program. It loads the plug-in with dlopen,
// calls plugin_exec, and feeds the toolkit's event loop from a script of
// keys instead of a remote control, writing the screen as text after each.
// The plug-in's killall reaches only the daemon of the menu's root.
//
//   vrix-menu [--root DIR] [--plugin PATH] [--keys K1,K2,...] [--text WORD]...

#include "eApplication.h"
#include "eRCKey.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kUsage = "usage: vrix-menu [--root DIR] [--plugin PATH] [--keys K1,K2,...] [--text WORD]...\n";

void usage()
{
    std::fprintf(stderr, "%skeys: up down left right ok exit red green yellow blue 0-9\n(vrix-menu --help)\n", kUsage);
}

void help()
{
    std::printf("%s"
                "Loads the configurator plug-in, presses the keys given and prints the screen as text\n"
                "after each key (then presses exit until every dialog has closed).\n"
                "\n"
                "  --root DIR          the daemon's root (VRIX_ROOT) the plug-in works in; default: the\n"
                "                      environment's\n"
                "  --plugin PATH       the plug-in library; default: VrixConf.so.0 of the build\n"
                "  --keys K1,K2,...    the keys to press, in order: up down left right ok exit red green\n"
                "                      yellow blue 0-9\n"
                "  --text WORD         the next text input dialog starts with WORD (repeatable)\n"
                "  -h, --help          this help\n"
                "\n"
                "Exit status: 0 when the plug-in returned 0, 1 when it failed or could not be loaded,\n"
                "2 a bad command line.\n"
                "\n"
                "Example:\n"
                "  vrix-menu --root /tmp/root --keys down,right,green\n",
                kUsage);
}

std::string executableDir()
{
    std::vector<char> path(4096);
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return ".";
    std::string exe(path.data(), static_cast<std::size_t>(n));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

// VrixConf.so.0 beside vrix-menu, in the build's lib/ folder beside bin/, or in
// build/lib/ below the current folder.
std::string defaultPlugin()
{
    const std::string dir = executableDir();
    for (const std::string& candidate :
         {dir + "/VrixConf.so.0", dir + "/../lib/VrixConf.so.0", std::string("build/lib/VrixConf.so.0")}) {
        if (::access(candidate.c_str(), R_OK) == 0)
            return candidate;
    }
    return dir + "/../lib/VrixConf.so.0";
}

// Kill and Restart run "killall -USR1 Vrix" from the plug-in's PATH, which
// would reach the daemons of every root on this machine. The menu host's
// own killall, which signals only the daemon of this root, goes first on
// it: the one in libexec/vrix-menu/ of the build, or the one in the folder
// that VRIX_MENU_KILLALL_DIR names (tests put a recording one there).
void putOwnKillallFirstOnPath()
{
    const char* chosen = std::getenv("VRIX_MENU_KILLALL_DIR");
    const std::string folder =
        chosen != nullptr && *chosen != '\0' ? std::string(chosen) : executableDir() + "/../libexec/vrix-menu";
    if (::access((folder + "/killall").c_str(), X_OK) != 0) {
        std::fprintf(stderr, "vrix-menu: no killall in %s: Kill and Restart use the first one on PATH, "
                             "which may reach the daemons of other roots\n", folder.c_str());
        return;
    }
    // With no PATH, commands are looked up in /bin and /usr/bin.
    const char* path = std::getenv("PATH");
    const std::string rest = path != nullptr ? path : "/bin:/usr/bin";
    ::setenv("PATH", (folder + ":" + rest).c_str(), 1);
}

bool parseKeys(const std::string& list, std::vector<eRCKey>& keys)
{
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!name.empty()) {
            eRCKey key;
            if (!parseRCKey(name, key)) {
                std::fprintf(stderr, "vrix-menu: unknown key \"%s\"\n", name.c_str());
                return false;
            }
            keys.push_back(key);
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string plugin;
    std::vector<eRCKey> keys;
    std::vector<eString> texts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            help();
            return 0;
        }
        if (arg == "--root" && hasValue) {
            ::setenv("VRIX_ROOT", argv[++i], 1);
        } else if (arg == "--plugin" && hasValue) {
            plugin = argv[++i];
        } else if (arg == "--keys" && hasValue) {
            if (!parseKeys(argv[++i], keys))
                return 2;
        } else if (arg == "--text" && hasValue) {
            texts.emplace_back(argv[++i]);
        } else {
            usage();
            return 2;
        }
    }
    if (plugin.empty())
        plugin = defaultPlugin();
    putOwnKillallFirstOnPath();

    void* library = ::dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "vrix-menu: cannot load %s: %s\n", plugin.c_str(), ::dlerror());
        return 1;
    }
    using PluginExec = int (*)(void*);
    auto exec = reinterpret_cast<PluginExec>(::dlsym(library, "plugin_exec"));
    if (exec == nullptr) {
        std::fprintf(stderr, "vrix-menu: %s has no plugin_exec\n", plugin.c_str());
        ::dlclose(library);
        return 1;
    }

    eApp->setKeys(keys);
    eApp->setInitialTexts(texts);
    eApp->setScreenOutput(stdout);
    const int result = exec(nullptr);
    std::fflush(stdout);
    ::dlclose(library);
    return result == 0 ? 0 : 1;
}
