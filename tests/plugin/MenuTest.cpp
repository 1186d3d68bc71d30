// The configurator as a viewer uses it: vrix-menu loads the real plug-in,
// presses the keys, and shows the screen after each; a recording killall
// stands first on PATH, so that no real process is ever signalled.

#include "PluginFixtures.h"
#include "RunCommand.h"
#include "SmallFileSystem.h"
#include "core/Settings.h"
#include "support/DaemonRunner.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using fixtures::kConf;
using fixtures::Written;

// What one vrix-menu process left behind. The status is its exit code, or -1 when it ended by a
// signal.
struct MenuRun {
    int status = -1;
    std::string out;  // the screens
    std::string err;  // standard error
};

// Which killall the plug-in finds first on its PATH.
enum class Killall { Recording, MenuHostsOwn };

// Gives each test a fresh root directory that stands for the file system of the box. The menu, the
// daemon and the test meet only through files in it: the settings, the flag files in /tmp and the
// log of the recording killall.
class Menu : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(root.at("/tmp"));
        std::filesystem::create_directories(root.at("/var/tuxbox/config/Vrix"));
        // Each call appends one line: the time, the arguments, then the descriptors open in the
        // script's shell. The time comes first so that std::stod can read it from the start of the
        // line, and "fds: " marks where the arguments end.
        root.write("/bin/killall",
                   "#!/bin/sh\n"
                   "t=$(date +%s.%N)\n"
                   "fds=$(ls /proc/$$/fd | tr '\\n' ' ')\n"
                   "echo \"$t $* fds: $fds\" >> '" + root.at("/killall.log") + "'\n");
        // The execute bit is needed; without it a search along PATH would pass over the script.
        std::filesystem::permissions(root.at("/bin/killall"), std::filesystem::perms::owner_all);
    }

    // Runs vrix-menu in the root. The menu inherits descriptors 57 and 100
    // of its own host, which no command it starts may hold. Unless asked
    // for the menu host's own killall, the plug-in finds the recording one
    // first on its PATH.
    MenuRun run(const std::vector<std::string>& args, Killall killall = Killall::Recording) const
    {
        // Output goes to files rather than pipes, so the parent can simply wait for the child and
        // read afterwards; nobody has to drain a pipe while the menu runs.
        const std::string out = root.at("/menu.out");
        const std::string err = root.at("/menu.err");
        const pid_t pid = ::fork();
        if (pid == 0) {
            // O_TRUNC matters because a test may call run() more than once, and each result must
            // hold the screens of its own run only.
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDOUT_FILENO);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(errFd, STDERR_FILENO);
            // Descriptors made by dup2 stay open across execv, so the menu really starts with 57
            // and 100 open. The restart and kill test then looks for them in the killall log.
            const int hostFile = ::open("/dev/null", O_RDONLY);
            ::dup2(hostFile, 57);
            ::dup2(hostFile, 100);
            if (killall == Killall::Recording)
                ::setenv("VRIX_MENU_KILLALL_DIR", root.at("/bin").c_str(), 1);
            else
                ::unsetenv("VRIX_MENU_KILLALL_DIR");
            // The fixture's root comes first and the caller's arguments follow, so a test can pass
            // a second --root, as the one with the menu host's own killall does.
            std::vector<std::string> all = {"vrix-menu", "--root", root.path()};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all)
                argv.push_back(a.data());
            // execv needs the closing null pointer. The other pointers lead into the strings of
            // all, which must not change from here on. If execv fails, _exit ends the child with
            // 127 without running the test program's exit handlers a second time.
            argv.push_back(nullptr);
            ::execv(VRIX_BIN_DIR "/vrix-menu", argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        MenuRun result;
        // A menu that crashed yields -1, which no exit code can equal, so the status checks fail
        // for it.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = root.read("/menu.out");
        result.err = root.read("/menu.err");
        return result;
    }

    // The screens after each key, in order.
    static std::vector<std::string> screens(const std::string& out)
    {
        // A screen starts with "== " at the beginning of a line and runs up to the next such line,
        // keeping its last newline. For example, "== down\nA\n== blue\nB\n" gives "== down\nA\n"
        // and "== blue\nB\n". Searching for the newline as well keeps a "== " in the middle of a
        // line from splitting a screen.
        std::vector<std::string> all;
        std::size_t at = out.find("== ");
        while (at != std::string::npos) {
            const std::size_t next = out.find("\n== ", at);
            all.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at));
            at = next == std::string::npos ? next : next + 1;
        }
        return all;
    }

    // The log is only ever appended to, so the calls of all runs within one test add up here.
    std::vector<std::string> killallCalls() const
    {
        std::vector<std::string> calls;
        std::istringstream in(root.read("/killall.log"));
        for (std::string line; std::getline(in, line);)
            calls.push_back(line);
        return calls;
    }

    TempRoot root;
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Sorted because directory_iterator promises no order. Comparing the whole listing also reveals a
// temporary file that Save left behind.
std::vector<std::string> folderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Uses lstat so that a link is reported as a link and not as its target. The result includes the
// file type bits, and 0 means that the path could not be read.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// ---- Save and the daemon

TEST_F(Menu, ChangingTheFirstLanguageSavesAndTheRunningDaemonTakesIt)
{
    root.makeFramebuffer();
    std::filesystem::create_directories(root.at("/share/fonts"));
    std::filesystem::create_symlink(VRIX_TEST_FONT, root.at("/share/fonts/DejaVuSans.ttf"));
    Written w;
    w.Font = "/share/fonts/DejaVuSans.ttf";
    root.write(kConf, w.text());

    DaemonRunner daemon(root.path());
    daemon.start();
    ASSERT_TRUE(daemon.waitForLog("confLanguage=eng\n", 10s)) << daemon.log();

    const MenuRun menu = run({"--keys", "down,right,blue"});
    EXPECT_EQ(menu.status, 0);
    const auto shown = screens(menu.out);
    ASSERT_EQ(shown.size(), 4u) << menu.out;  // down, right, blue, the exit that confirms the box
    EXPECT_EQ(shown[0].rfind("== down\nVrix Configurator by Zandor [V1.06]\n    SubtitleType: Normal >\n"
                             "> < First Language: English >\n", 0), 0u) << shown[0];
    EXPECT_TRUE(contains(shown[0], "\n    Font: /share/fonts/DejaVuSans.ttf >\n")) << shown[0];
    EXPECT_TRUE(contains(shown[0], "\n[blue] Save\n[yellow] Restart\n[red] Disable\n[green] Kill\n")) << shown[0];
    EXPECT_TRUE(contains(shown[1], "\n> < First Language: French >\n")) << shown[1];

    w.Language = "fre";
    EXPECT_EQ(root.read(kConf), w.text());
    ASSERT_TRUE(daemon.waitForLog("Vrixd: Got Reload message!\n", 10s)) << daemon.log();
    ASSERT_TRUE(daemon.waitForLog("confLanguage=fre\n", 10s)) << daemon.log();
    const std::string log = daemon.log();
    EXPECT_LT(log.find("Vrixd: Got Reload message!\n"), log.find("confLanguage=fre\n"));
    EXPECT_FALSE(root.exists("/tmp/.Vrix_Reload"));  // consumed by the daemon
    daemon.signal(SIGUSR1);
    EXPECT_EQ(daemon.waitForExit(10s), 0);
}

TEST_F(Menu, ExitWritesNothingAndRequestsNoReload)
{
    // The file names a single setting, so the menu opens with the cursor on that line, and two
    // rights take the delay from 4 to 6. The comment line would be lost if anything rewrote the
    // file, so the byte comparison also catches a save with unchanged values.
    const std::string conf = "RecDelay 4\n# the viewer's own note\n";
    root.write(kConf, conf);
    const MenuRun menu = run({"--keys", "right,right,exit"});
    EXPECT_EQ(menu.status, 0);
    EXPECT_TRUE(contains(menu.out, "> < Recording Delay 6 sec >\n")) << menu.out;
    EXPECT_EQ(root.read(kConf), conf);
    EXPECT_FALSE(root.exists("/tmp/.Vrix_Reload"));
}

TEST_F(Menu, AnUnwritableSettingsFileShowsTheErrorYetRequestsTheReloadAndCloses)
{
    // A folder blocks the replacement for any user, whereas missing write permission would not
    // stop a test run as root.
    std::filesystem::create_directories(root.at(kConf));  // a folder where the file should be
    const MenuRun menu = run({"--keys", "blue"});
    EXPECT_EQ(menu.status, 0);
    const auto shown = screens(menu.out);
    ASSERT_EQ(shown.size(), 2u) << menu.out;  // blue, then the exit that confirms the box
    EXPECT_TRUE(contains(shown[0], "> Could not find config file...\n")) << shown[0];
    EXPECT_TRUE(contains(shown[0], "[green] Kill\nVrix ERROR\nERROR: Could not save config!\n[green] OK\n"))
        << shown[0];
    EXPECT_FALSE(contains(shown[1], "Vrix ERROR")) << shown[1];
    EXPECT_TRUE(root.exists("/tmp/.Vrix_Reload"));
    // The new content was written beside it first, and is gone again.
    EXPECT_EQ(folderNames(root.at("/var/tuxbox/config/Vrix")), std::vector<std::string>{"Vrix.conf"});
    EXPECT_TRUE(std::filesystem::is_directory(root.at(kConf)));
}

TEST_F(Menu, SaveWithoutASettingsFileWritesTheDefaultsToTheOwnerOnly)
{
    const MenuRun menu = run({"--keys", "blue"});
    EXPECT_EQ(menu.status, 0);
    EXPECT_EQ(root.read(kConf), Written().text());
    // The mask leaves only the permission bits, which must be exactly read and write for the
    // owner.
    EXPECT_EQ(std::filesystem::status(root.at(kConf)).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(root.exists("/tmp/.Vrix_Reload"));
}

TEST_F(Menu, TheSecondLanguageIsSetAndSetBackToNoneAndTheDaemonReadsBoth)
{
    root.setAsProcessRoot();  // for the daemon's reader
    ASSERT_EQ(run({"--keys", "blue"}).status, 0);  // Save from the defaults
    ASSERT_EQ(root.read(kConf), Written().text());

    struct Step {
        const char* keys;
        const char* before;  // the line of the second language before the step
        const char* after;
        const char* code;    // what Save writes
    };
    const Step steps[] = {
        {"down,down,right,blue", ">   Second Language: None >\n", "> < Second Language: Swedish >\n", "swe"},
        {"down,down,left,blue", "> < Second Language: Swedish >\n", ">   Second Language: None >\n", ""},
    };
    for (const Step& step : steps) {
        const MenuRun menu = run({"--keys", step.keys});
        EXPECT_EQ(menu.status, 0);
        const auto shown = screens(menu.out);
        ASSERT_EQ(shown.size(), 5u) << menu.out;  // the keys, the exit that confirms Save's box
        // Right after the first language.
        EXPECT_TRUE(contains(shown[1], std::string("\n  < First Language: English >\n") + step.before)) << shown[1];
        EXPECT_TRUE(contains(shown[2], step.after)) << shown[2];
        Written w;
        w.SecondLanguage = step.code;
        EXPECT_EQ(root.read(kConf), w.text());

        // The daemon's reader, at a reload after the other value.
        setDefaultSettings();
        std::snprintf(settings.confLanguage2, sizeof settings.confLanguage2, "%s", *step.code ? "fin" : "swe");
        ASSERT_EQ(LoadConfigs(), 0);
        EXPECT_STREQ(settings.confLanguage2, step.code);
        setDefaultSettings();
    }
}

// ---- Save replaces the file whole or not at all

TEST_F(Menu, SaveOnAFullDiskShowsTheErrorAndKeepsTheOldFileByteForByte)
{
    const std::string folder = root.at("/var/tuxbox/config/Vrix");
    std::string why;
    // Mounted over the settings folder, so only that folder runs full while /tmp in the root still
    // has room for the reload flag. Where mounting is not possible the test is skipped, with the
    // reason.
    const auto disk = SmallFileSystem::mount(root.at("/conf.img"), folder, 256, why);
    if (!disk)
        GTEST_SKIP() << "no small file system to fill: " << why;
    // A short file of the viewer's: the file Save writes needs more blocks
    // than this one holds.
    const std::string old = "# my own settings\nLanguage fre\nRecDelay 4\n";
    // Written before the disk is filled, since afterwards there would be no room for it.
    root.write(kConf, old);
    ::chmod(root.at(kConf).c_str(), 0644);
    disk->fill("filler");
    // A precondition: if even one byte still fitted, a successful Save would say nothing about a
    // full disk.
    ASSERT_FALSE(disk->roomForOneByte());

    const MenuRun menu = run({"--keys", "right,blue"});
    EXPECT_EQ(menu.status, 0);
    const auto shown = screens(menu.out);
    ASSERT_EQ(shown.size(), 3u) << menu.out;  // right, blue, the exit that confirms the box
    EXPECT_TRUE(contains(shown[0], "> < First Language: German >\n")) << shown[0];
    EXPECT_TRUE(contains(shown[1], "Vrix ERROR\nERROR: Could not save config!\n[green] OK\n")) << shown[1];
    // Content and mode are both checked. A replaced file would have mode 0600, so 0644 shows that
    // the old file was never exchanged.
    EXPECT_EQ(root.read(kConf), old);
    EXPECT_EQ(modeOf(root.at(kConf)) & 07777, 0644u);
    EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"Vrix.conf", "filler", "lost+found"}));
    EXPECT_TRUE(root.exists("/tmp/.Vrix_Reload"));  // requested as after any Save
}

struct SavedOverCase {
    const char* name;
    void (*prepare)(const TempRoot& root);
    std::string written;  // what the file that the settings path names holds after Save
    const char* file;     // that file: the settings path, or a link's target
};

// GoogleTest finds this by its name and parameter type and prints the case by its name; without it
// a failure would show the raw bytes of the struct.
void PrintTo(const SavedOverCase& c, std::ostream* os)
{
    *os << c.name;
}

// Menu already brings the test base class, so only the parameter interface is added; TestWithParam
// would bring in that base a second time.
class MenuSavedOver : public Menu, public ::testing::WithParamInterface<SavedOverCase> {};

// Save replaces the file that the settings path names, a link's target
// when a symbolic link stands there (the link stays), with a file readable
// by its owner only.
TEST_P(MenuSavedOver, LeavesARegularFileToTheOwnerOnly)
{
    const SavedOverCase& c = GetParam();
    c.prepare(root);
    const bool link = std::filesystem::is_symlink(root.at(kConf));
    const MenuRun menu = run({"--keys", "blue"});
    EXPECT_EQ(menu.status, 0);
    EXPECT_FALSE(contains(menu.out, "Vrix ERROR")) << menu.out;
    EXPECT_EQ(root.read(c.file), c.written);
    EXPECT_EQ(modeOf(root.at(c.file)), S_IFREG | 0600u);
    EXPECT_EQ(std::filesystem::is_symlink(root.at(kConf)), link);
    EXPECT_EQ(root.read(kConf), c.written);
    EXPECT_EQ(folderNames(root.at("/var/tuxbox/config/Vrix")), std::vector<std::string>{"Vrix.conf"});
}

// The file expected after loading one that holds only RecDelay 4: that value survives and the
// others are written with their defaults.
Written withRecDelay4()
{
    Written w;
    w.RecDelay = 4;
    return w;
}

INSTANTIATE_TEST_SUITE_P(
    Files, MenuSavedOver,
    ::testing::Values(
        SavedOverCase{"AFileThatOthersMayRead",
                      [](const TempRoot& r) {
                          r.write(kConf, "RecDelay 4\n");
                          ::chmod(r.at(kConf).c_str(), 0644);
                      },
                      withRecDelay4().text(), kConf},
        SavedOverCase{"ALinkToAnotherFile",
                      [](const TempRoot& r) {
                          r.write("/elsewhere.conf", "RecDelay 4\n");
                          ::chmod(r.at("/elsewhere.conf").c_str(), 0644);
                          std::filesystem::create_symlink(r.at("/elsewhere.conf"), r.at(kConf));
                      },
                      withRecDelay4().text(), "/elsewhere.conf"},
        SavedOverCase{"ADanglingLink",
                      [](const TempRoot& r) { std::filesystem::create_symlink(r.at("/nowhere"), r.at(kConf)); },
                      Written().text(), "/nowhere"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- flag files in a /tmp that anyone may write to

TEST_F(Menu, FlagFilesAreNeverCreatedThroughALink)
{
    // Both links name targets that do not exist. A plain create would follow the link and make the
    // target, which is what the checks below look for.
    std::filesystem::create_symlink(root.at("/made-through-disable"), root.at("/tmp/.Vrix_Disable"));
    std::filesystem::create_symlink(root.at("/made-through-reload"), root.at("/tmp/.Vrix_Reload"));
    // Red asks for the disable flag and blue, through Save, for the reload flag, so one run tries
    // both links.
    const MenuRun menu = run({"--keys", "red,blue"});
    EXPECT_EQ(menu.status, 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root.at("/made-through-disable"))));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root.at("/made-through-reload"))));
    // The links themselves also stay: the menu neither removes them nor replaces them with files.
    EXPECT_TRUE(std::filesystem::is_symlink(root.at("/tmp/.Vrix_Disable")));
    EXPECT_TRUE(std::filesystem::is_symlink(root.at("/tmp/.Vrix_Reload")));
}

TEST_F(Menu, AnExistingFlagFileIsTouchedAndKeepsItsMode)
{
    root.write("/tmp/.Vrix_Reload", "kept");
    ::chmod(root.at("/tmp/.Vrix_Reload").c_str(), 0640);
    // A time far in the past, so that the later comparison does not depend on the clock's
    // resolution or on how fast the test runs.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, root.at("/tmp/.Vrix_Reload").c_str(), old, 0), 0);
    EXPECT_EQ(run({"--keys", "blue"}).status, 0);
    struct stat st {};
    ASSERT_EQ(::stat(root.at("/tmp/.Vrix_Reload").c_str(), &st), 0);
    EXPECT_GT(st.st_mtim.tv_sec, 1000000000);
    // Mode and content together show that the existing file was kept and only its time renewed,
    // not that a new one was made under the same name.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(root.read("/tmp/.Vrix_Reload"), "kept");
}

// ---- the daemon control keys

TEST_F(Menu, TheRedKeyTogglesTheDisableFlagAndItsCaption)
{
    // The caption names what the key will do next, so a flag that exists at the start must show as
    // Enable.
    root.write("/tmp/.Vrix_Disable", "");
    MenuRun menu = run({});
    EXPECT_TRUE(contains(menu.out, "\n[red] Enable\n")) << menu.out;

    // The flag exists at first, so three presses remove, create and remove it, and it is gone at
    // the end. The single press in the following run then creates it again.
    menu = run({"--keys", "red,red,red"});
    const auto shown = screens(menu.out);
    ASSERT_GE(shown.size(), 3u) << menu.out;
    EXPECT_TRUE(contains(shown[0], "\n[red] Disable\n")) << shown[0];
    EXPECT_TRUE(contains(shown[1], "\n[red] Enable\n")) << shown[1];
    EXPECT_TRUE(contains(shown[2], "\n[red] Disable\n")) << shown[2];
    EXPECT_FALSE(root.exists("/tmp/.Vrix_Disable"));

    menu = run({"--keys", "red"});
    EXPECT_TRUE(contains(menu.out, "\n[red] Enable\n")) << menu.out;
    EXPECT_TRUE(root.exists("/tmp/.Vrix_Disable"));
    // Red works through the flag file alone and sends the daemon no signal.
    EXPECT_TRUE(killallCalls().empty());
}

// Save and Kill say what they did, in the box the errors use.
TEST_F(Menu, SaveAndKillShowTheirOutcome)
{
    struct Case {
        const char* keys;
        int killallStatus;  // of the recording killall: 1 is "no process found"
        const char* box;
    };
    const Case cases[] = {
        {"blue", 0, "Save\nThe settings were saved.\n[green] OK\n"},
        {"green", 0, "Kill\nVrix was told to stop.\n[green] OK\n"},
        {"green", 1, "Kill\nNo Vrix was running: there was nothing to stop.\n[green] OK\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " " + std::to_string(c.killallStatus));
        root.write("/bin/killall", "#!/bin/sh\necho \"$*\" >> '" + root.at("/killall.log") + "'\nexit "
                                       + std::to_string(c.killallStatus) + "\n");
        const MenuRun menu = run({"--keys", c.keys});
        EXPECT_EQ(menu.status, 0);
        const auto shown = screens(menu.out);
        // The key, the exit that confirms the box (and after Kill the exit
        // that leaves the menu).
        ASSERT_GE(shown.size(), 2u) << menu.out;
        EXPECT_TRUE(contains(shown[0], c.box)) << shown[0];
        EXPECT_FALSE(contains(shown[1], c.box)) << shown[1];
    }
}

TEST_F(Menu, RestartAndKillSignalTheDaemonByNameWithTheirPauses)
{
    // Yellow sends USR1 and then USR2, green sends USR1 only, which makes the three calls.
    const MenuRun menu = run({"--keys", "yellow,green"});
    EXPECT_EQ(menu.status, 0);
    const auto calls = killallCalls();
    ASSERT_EQ(calls.size(), 3u) << root.read("/killall.log");
    // Ending each pattern with "fds: " pins the end of the argument list, so an extra argument
    // after the name would fail.
    const char* expected[] = {" -USR1 Vrix fds: ", " -USR2 Vrix fds: ", " -USR1 Vrix fds: "};
    std::vector<double> times;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_TRUE(contains(calls[i], expected[i])) << calls[i];
        // Nothing of the host's beyond standard error reaches the command.
        const std::string fds = " " + calls[i].substr(calls[i].find("fds: ") + 4) + " ";
        // The list was given a space at both ends, so " 57 " matches only a whole number: not 157,
        // yet also an entry at either end.
        EXPECT_FALSE(contains(fds, " 57 ")) << calls[i];
        EXPECT_FALSE(contains(fds, " 100 ")) << calls[i];
        // stod stops at the first space, so it reads just the time at the start of the line.
        times.push_back(std::stod(calls[i]));
    }
    // The limit lies a little below one second because each time is taken inside the script, some
    // moments after the menu started it.
    EXPECT_GE(times[1] - times[0], 0.95);  // Restart: USR1, 1 s, USR2, 1 s
    EXPECT_GE(times[2] - times[1], 0.95);
    EXPECT_FALSE(contains(menu.out, "please wait"));  // the notices stand only while the commands run
    // Neither key saves, so a root without a settings file still has none.
    EXPECT_FALSE(root.exists(kConf));
}

// ---- Kill with the menu host's own killall: only the daemon of its root

// Set in the test's second run, inside its PID namespace.
constexpr const char* kInPidNamespace = "VRIX_TEST_IN_PID_NAMESPACE";

// A root in which the daemon runs: framebuffer, font, settings.
void prepareDaemonRoot(const TempRoot& r)
{
    r.makeFramebuffer();
    std::filesystem::create_directories(r.at("/share/fonts"));
    std::filesystem::create_symlink(VRIX_TEST_FONT, r.at("/share/fonts/DejaVuSans.ttf"));
    Written w;
    w.Font = "/share/fonts/DejaVuSans.ttf";
    r.write(kConf, w.text());
}

TEST_F(Menu, KillWithTheMenuHostsOwnKillallEndsOnlyTheDaemonOfItsRoot)
{
    // The real killall signals real processes: the test runs itself again in
    // a PID namespace of its own, where it sees and reaches only what it
    // started, and whose end (the kernel's) takes all of that with it.
    if (std::getenv(kInPidNamespace) == nullptr) {
        std::string output;
        // A trial run with the command true shows whether such a namespace can be made here at
        // all, so a refusal skips the test and does not fail it. --fork is needed because only
        // children enter the new PID namespace, and --mount-proc makes /proc show that namespace.
        if (runCommand({"unshare", "--pid", "--fork", "--mount-proc", "true"}, output) != 0)
            GTEST_SKIP() << "no PID namespace of its own for this test: " << output;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
        ::setenv(kInPidNamespace, "1", 1);
        output.clear();
        // The link is resolved here because /proc/self/exe, followed later inside unshare, would
        // name the unshare program and not this test. The variable set above tells the second run
        // to do the real work and not start a third.
        const int status = runCommand(
            {"unshare", "--pid", "--fork", "--mount-proc", std::filesystem::read_symlink("/proc/self/exe"), filter},
            output);
        ::unsetenv(kInPidNamespace);
        EXPECT_EQ(status, 0) << output;
        // The exit code alone is not enough: it is also 0 when the test was skipped or the filter
        // matched nothing.
        EXPECT_TRUE(contains(output, "[  PASSED  ] 1 test.")) << output;
        // The outer run only judges the inner one; the part below never runs outside the
        // namespace.
        return;
    }

    TempRoot other;  // root B; root A is the fixture's
    // Both roots get the same settings, so the two daemons differ only in their root, and only
    // that can decide which one is signalled.
    prepareDaemonRoot(root);
    prepareDaemonRoot(other);
    DaemonRunner a(root.path()), b(other.path());
    a.start();
    b.start();
    ASSERT_TRUE(a.waitForLog("confLanguage=eng\n", 10s)) << a.log();
    ASSERT_TRUE(b.waitForLog("confLanguage=eng\n", 10s)) << b.log();

    // Noted while the daemon runs, since the message is compared after it has ended.
    const pid_t daemonOfA = a.pid();
    // The root spelled another way is the same root.
    MenuRun menu = run({"--root", root.path() + "/.", "--keys", "green"}, Killall::MenuHostsOwn);
    EXPECT_EQ(menu.status, 0);
    EXPECT_EQ(a.waitForExit(10s), 0) << a.log();
    EXPECT_TRUE(b.runningNow());
    // The message names the root without the added "/.", so both spellings are reduced to one path
    // before they are compared. Standard error must hold this line and nothing else.
    EXPECT_EQ(menu.err, "killall: SIGUSR1 to Vrix, process " + std::to_string(daemonOfA) + ", root \"" +
                            root.path() + "\"\n");

    // Restart finds no daemon in root A, and leaves B's alone.
    menu = run({"--keys", "yellow"}, Killall::MenuHostsOwn);
    EXPECT_EQ(menu.status, 0);
    const std::string none = "killall: no process named Vrix in root \"" + root.path() + "\"\n";
    // Restart sends two signals, USR1 and USR2, and each finds no daemon, so the message appears
    // twice.
    EXPECT_EQ(menu.err, none + none);
    EXPECT_TRUE(b.runningNow());
    EXPECT_TRUE(killallCalls().empty());  // the recording one was not used

    b.signal(SIGUSR1);
    EXPECT_EQ(b.waitForExit(10s), 0);
}

// ---- OK on the colour and web lines

TEST_F(Menu, OkOnAColourLineOffersTheSkinsColour)
{
    // Only these two settings are in the file, so the cursor starts on the text colour and one
    // down reaches the background colour.
    root.write(kConf, "TextColor 24\nBackgroundColor 26\n");
    // Yes on the text colour, No on the background colour, then Save.
    const MenuRun menu = run({"--keys", "ok,green,down,ok,red,blue"});
    EXPECT_EQ(menu.status, 0);
    const auto shown = screens(menu.out);
    // The screens follow the keys: 0 is the first question, 1 the line after Yes, 2 the move down,
    // 3 the second question and 4 the answer No.
    ASSERT_GE(shown.size(), 5u);
    EXPECT_TRUE(contains(shown[0], "Text Color\nAuto set Enigma skin foreground color?\n[green] Yes\n[red] No\n"))
        << shown[0];
    EXPECT_TRUE(contains(shown[1], "> < Text Color: 30 >\n")) << shown[1];
    EXPECT_TRUE(contains(shown[3], "Background Color\nAuto set Enigma skin background color?\n")) << shown[3];
    const std::string conf = root.read(kConf);
    // Yes replaced 24 with 30, while No left 26 alone. The newlines on both sides make the whole
    // line match, so 300 would not pass for 30.
    EXPECT_TRUE(contains(conf, "\nTextColor 30\n")) << conf;
    EXPECT_TRUE(contains(conf, "\nBackgroundColor 26\n")) << conf;
}

TEST_F(Menu, ThePortIsTypedWithTheDigitKeysAndConfirmedWithGreen)
{
    root.write(kConf, "WebPort 80\n");
    const MenuRun menu = run({"--keys", "ok,left,left,1,2,3,4,5,6,green,blue"});
    EXPECT_EQ(menu.status, 0);
    const auto shown = screens(menu.out);
    ASSERT_EQ(shown.size(), 12u) << menu.out;  // with the exit that confirms Save's box
    EXPECT_TRUE(contains(shown[0], "> WebPort: 80\n[blue] Save\n[yellow] Restart\n[red] Disable\n[green] Kill\n"
                                   "Enter WebIF Port:\nWebIF Port\n{80}\n[green] Change\nEnter your WebIF Port here.\n"))
        << shown[0];
    EXPECT_TRUE(contains(shown[8], "{12345}\n")) << shown[8];  // a sixth digit is not taken
    EXPECT_TRUE(contains(shown[9], "> WebPort: 12345\n")) << shown[9];
    EXPECT_FALSE(contains(shown[9], "Enter WebIF Port:")) << shown[9];
    EXPECT_TRUE(contains(root.read(kConf), "\nWebPort 12345\n"));
}

TEST_F(Menu, LeavingThePortDialogKeepsThePort)
{
    root.write(kConf, "WebPort 80\n");
    // The --text value 81 takes the place of 80 in the opened field and the key adds a 1, which
    // gives 811. Exit drops that, so the Save still writes 80.
    const MenuRun menu = run({"--keys", "ok,1,exit,blue", "--text", "81"});
    EXPECT_TRUE(contains(menu.out, "{811}\n")) << menu.out;
    EXPECT_TRUE(contains(root.read(kConf), "\nWebPort 80\n"));
}

// One text typed into the dialog of the setting that conf names. When it is refused, written holds
// the old line, so a case states both the message and that nothing changed.
struct TypedCase {
    const char* name;
    const char* conf;
    const char* typed;
    const char* written;  // the line Save writes
    const char* refusal;  // the message box's text, or nullptr when taken
};

// Lets GoogleTest print the case by its name in place of the bytes of its pointers.
void PrintTo(const TypedCase& c, std::ostream* os)
{
    *os << c.name;
}

class MenuTyped : public Menu, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(MenuTyped, TakesOneWordAndRefusesTheRest)
{
    const TypedCase& c = GetParam();
    // The file holds just the one setting, so its line is under the cursor and OK opens the right
    // dialog at once.
    root.write(kConf, c.conf);
    // OK opens the dialog, green confirms; OK confirms a refusal; blue saves.
    const MenuRun menu = run({"--keys", c.refusal ? "ok,green,ok,blue" : "ok,green,blue", "--text", c.typed});
    EXPECT_EQ(menu.status, 0);
    // Save follows a refusal too, so the file shows the value the menu really kept and not merely
    // an unwritten file.
    EXPECT_TRUE(contains(root.read(kConf), std::string("\n") + c.written + "\n")) << root.read(kConf);
    if (c.refusal) {
        EXPECT_TRUE(contains(menu.out, std::string("Vrix ERROR\n") + c.refusal)) << menu.out;
    } else {
        EXPECT_FALSE(contains(menu.out, "Vrix ERROR")) << menu.out;
    }
    // The password shows nowhere, neither the old one nor the one typed.
    EXPECT_FALSE(contains(menu.out, "kelp")) << menu.out;
    EXPECT_FALSE(contains(menu.out, "n3w-pa55")) << menu.out;
}

// The long login keeps its 26 letters and 01234, 31 characters in all, without a message. The port
// 70000 passes the field's limit of five digits but lies above 65535, so the refusal has to come
// after the dialog. An empty port is left unchanged in silence, while an empty login is refused
// with a message.
INSTANTIATE_TEST_SUITE_P(
    Words, MenuTyped,
    ::testing::Values(
        TypedCase{"LoginTaken", "WebLogin root\n", "admin", "WebLogin admin", nullptr},
        TypedCase{"LoginWithSpaceRefused", "WebLogin root\n", "ad min", "WebLogin root",
                  "The login was not changed"},
        TypedCase{"LoginWithTabRefused", "WebLogin root\n", "ad\tmin", "WebLogin root", "The login was not changed"},
        TypedCase{"EmptyLoginRefused", "WebLogin root\n", "", "WebLogin root", "The login was not changed"},
        TypedCase{"LoginCutTo31", "WebLogin root\n", "abcdefghijklmnopqrstuvwxyz0123456789",
                  "WebLogin abcdefghijklmnopqrstuvwxyz01234", nullptr},
        TypedCase{"PasswordTaken", "WebPassword kelp\n", "n3w-pa55", "WebPassword n3w-pa55", nullptr},
        TypedCase{"PasswordWithSpaceRefused", "WebPassword kelp\n", "n3w pa55", "WebPassword kelp",
                  "The password was not changed"},
        TypedCase{"PasswordWithControlRefused", "WebPassword kelp\n", "n3w\x01pa55", "WebPassword kelp",
                  "The password was not changed"},
        TypedCase{"PortTaken", "WebPort 80\n", "81", "WebPort 81", nullptr},
        TypedCase{"PortWithoutDigitsStays", "WebPort 80\n", "", "WebPort 80", nullptr},
        TypedCase{"PortAboveTheRangeRefused", "WebPort 80\n", "70000", "WebPort 80", "The port was not changed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Menu, ThePasswordDialogStartsEmptyAndShowsStars)
{
    root.write(kConf, "WebPassword kelp\n");
    // The field opens empty although a password is stored, so the old one is neither shown nor
    // hinted at by its length. The two digits become two stars, and after green the line shows a
    // fixed text while the file gets 12.
    const MenuRun menu = run({"--keys", "ok,1,2,green,blue"});
    const auto shown = screens(menu.out);
    ASSERT_GE(shown.size(), 3u) << menu.out;
    EXPECT_TRUE(contains(shown[0], "Enter WebIF Password:\nWebIF Password\n{}\n")) << shown[0];
    EXPECT_TRUE(contains(shown[2], "{**}\n")) << shown[2];
    EXPECT_TRUE(contains(shown[3], "> WebPassword: *** TOP SECRET ***\n")) << shown[3];
    EXPECT_TRUE(contains(root.read(kConf), "\nWebPassword 12\n"));
}

TEST_F(Menu, RefusesUnknownKeysAndAMissingPlugin)
{
    // Two kinds of failure stay apart by exit code: 2 for a key name that is not known, 1 for a
    // plug-in file that is not there.
    EXPECT_EQ(run({"--keys", "down,sideways"}).status, 2);
    EXPECT_EQ(run({"--plugin", root.at("/none.so")}).status, 1);
}

}  // namespace
