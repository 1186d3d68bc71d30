#pragma once
// The daemon as the receiver runs it: build/bin/Vrix with VRIX_ROOT set, in a
// process group of its own (a Ctrl-C at the terminal reaches the receiver,
// which then ends the daemon in order), its standard error (and output, where
// the host configuration reader writes) passed through a pipe to the log
// destination while each log line is shown to an observer; its input is
// /dev/null.

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

class DaemonProcess {
public:
    using LineObserver = std::function<void(const std::string& line)>;

    // logFd: where the daemon's standard error goes (not owned); -1: nowhere,
    // its lines still reach the observer.
    DaemonProcess(std::string binary, std::string root, int logFd, LineObserver observer);
    ~DaemonProcess();  // kills a daemon that still runs
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    // A variable of the daemon's environment besides VRIX_ROOT; before start().
    void setEnvironment(const std::string& name, const std::string& value);
    // A descriptor the daemon inherits (the virtual time's socket); before start().
    void inherit(int fd) { inherited_ = fd; }
    // The log is read by pumpLog() on the caller's thread, not by a thread
    // of its own (virtual time: every line the daemon wrote before it waits
    // is seen before the time moves); before start().
    void pumpLogOnCaller() { pumped_ = true; }
    // The log pipe while it is open (-1 after its end), and what it holds now.
    int logPipe() const { return pipeFd_; }
    void pumpLog();
    bool start(std::string& error);
    pid_t pid() const { return pid_; }
    // Whether the daemon still runs (reaps it when it has ended).
    bool running();
    void signal(int signo) const;
    // Waits until it has ended: its exit status (128 + signal number when a
    // signal ended it), or -1 when it still runs after timeout.
    int wait(std::chrono::milliseconds timeout);
    int exitStatus() const { return status_; }

private:
    void forwardLog(int readFd);
    // Passes on n bytes of the log and shows each whole line.
    void consume(const char* bytes, std::size_t n);
    void closeLog();
    bool reap(int options);

    std::string binary_;
    std::string root_;
    std::vector<std::pair<std::string, std::string>> extraEnvironment_;
    int logFd_;
    LineObserver observer_;
    int inherited_ = -1;
    bool pumped_ = false;
    int pipeFd_ = -1;
    std::string line_;
    pid_t pid_ = -1;
    int status_ = -1;
    std::thread forwarder_;
};
