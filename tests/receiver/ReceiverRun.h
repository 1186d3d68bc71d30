#pragma once
// Runs build/bin/vrix-receiver (or another program of the build, or one
// given by its absolute path) with arguments, its standard error captured in
// a file, and waits for it.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

class ReceiverRun {
public:
    // Starts "vrix-receiver ARGS..." in the current directory.
    explicit ReceiverRun(const std::vector<std::string>& args, const std::string& program = "vrix-receiver");
    ~ReceiverRun();  // kills a receiver that still runs
    ReceiverRun(const ReceiverRun&) = delete;
    ReceiverRun& operator=(const ReceiverRun&) = delete;

    pid_t pid() const { return pid_; }
    // Its exit status (128 + signal when a signal ended it), or -1 when it
    // still runs after timeout.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    std::string stderrText() const;
    // Its standard output (kept in a file as well).
    std::string stdoutText() const;
    // Waits until the standard error holds text.
    bool waitForStderr(const std::string& text, std::chrono::milliseconds timeout) const;
    // Waits until the standard output holds text.
    bool waitForStdout(const std::string& text, std::chrono::milliseconds timeout) const;
    void signal(int signo) const;

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string stderrPath_;
    std::string stdoutPath_;
};

// The whole of a file ("" when it cannot be read).
std::string readWholeFile(const std::string& path);
// A fresh directory below the system's temporary folder, removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

// Whether a process of this id exists (a zombie counts as gone).
bool processAlive(pid_t pid);

std::string samplePath(const std::string& name);
