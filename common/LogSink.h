#pragma once
// Where a piece of the daemon writes its log lines when its caller decides:
// the daemon hands one that writes them to standard error as logPrintf does,
// the receiver's probe and the tests one that keeps them.

#include <cstddef>
#include <string>

class LogSink {
public:
    // Formats one message as logPrintf does (cut to kLogBufferSize - 1 bytes)
    // and hands it to write.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));

protected:
    ~LogSink() = default;
    virtual void write(const char* text, std::size_t length) = 0;
};

// Writes each message to standard error through logPrintf, in one write.
class StderrLog final : public LogSink {
protected:
    void write(const char* text, std::size_t length) override;
};

// Keeps the messages; at most kMaxBytes of them, the rest is dropped.
class TextLog final : public LogSink {
public:
    static constexpr std::size_t kMaxBytes = 1 << 20;
    const std::string& text() const { return text_; }

protected:
    void write(const char* text, std::size_t length) override;

private:
    std::string text_;
};
