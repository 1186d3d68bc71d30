#pragma once
// Collects what the process writes to standard error (the daemon's log)
// while the object lives, in a file of its own.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class StderrCapture {
public:
    StderrCapture()
    {
        char name[] = "/tmp/vrix-stderr-XXXXXX";
        fd_ = ::mkstemp(name);
        path_ = name;
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(fd_, STDERR_FILENO);
    }
    ~StderrCapture()
    {
        restore();
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void restore()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }

private:
    std::string path_;
    int fd_ = -1;
    int saved_ = -1;
};
