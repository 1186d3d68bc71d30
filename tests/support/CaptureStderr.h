#pragma once
// Collects what this process writes to standard error while it lives.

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
    // Stops capturing and returns everything captured.
    std::string text()
    {
        restore();
        std::ifstream in(path_);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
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
    std::string path_;
    int fd_ = -1;
    int saved_ = -1;
};
