#pragma once
// Collects what this process writes to standard error (the daemon's log)
// while it lives, in a file of its own.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class CaptureStderr {
public:
    CaptureStderr()
    {
        std::fflush(stderr);
        char pattern[] = "/tmp/vrix-stderr-XXXXXX";
        fd_ = ::mkstemp(pattern);
        path_ = pattern;
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(fd_, STDERR_FILENO);
    }
    ~CaptureStderr()
    {
        restore();
        ::unlink(path_.c_str());
    }
    CaptureStderr(const CaptureStderr&) = delete;
    CaptureStderr& operator=(const CaptureStderr&) = delete;

    // Stops capturing and returns everything captured.
    std::string text()
    {
        restore();
        return textSoFar();
    }
    // What was captured up to now; capturing goes on.
    std::string textSoFar() const
    {
        std::fflush(stderr);
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Stops capturing (once; later calls do nothing).
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        ::close(fd_);
        saved_ = -1;
    }

private:
    std::string path_;
    int fd_ = -1;
    int saved_ = -1;
};
