#pragma once
// A PES filter on the demultiplexer and the thread that reads it: open, the
// buffer size, the filter, the thread; and at the end cancel, join, stop and
// close. The teletext and the DVB reader each own one.
//
// The thread runs with cancellation held; it lets a cancellation in only
// where it waits (see CancelWindow), never while it decodes or draws.

#include <cstddef>
#include <pthread.h>
#include <sys/types.h>

// The pause after a read that failed, as after a read that came up short.
constexpr int kFailedReadPauseMs = 10;

class DemuxReader {
public:
    // What the thread runs, with the context given to start; it returns
    // only by cancellation.
    using Body = void (*)(void* context);

    // prefix goes before the names of the failed requests in their log
    // lines ("Vrixd: <" prefix "open DMX>").
    explicit DemuxReader(const char* prefix) : prefix_(prefix) {}
    ~DemuxReader() { stop(); }
    DemuxReader(const DemuxReader&) = delete;
    DemuxReader& operator=(const DemuxReader&) = delete;

    // Opens the demultiplexer, sets the buffer size (none when 0) and the
    // PES filter of pid, and starts the thread: true when it runs; false,
    // with the request that failed logged, and nothing open otherwise.
    bool start(int pid, unsigned long bufferSize, Body body, void* context);

    enum class Stop { Failed, Idle, Stopped };
    // Cancels and joins the thread, then stops the filter and closes the
    // descriptor. Stopped when a thread ended, Idle when none ran, Failed
    // (logged) when it could not be cancelled or joined: then everything
    // stays as it is.
    Stop stop();

    // One non-blocking read of the filtered bytes (the thread's): what
    // demuxRead gives, errno kept. A failure other than "nothing there yet"
    // is logged once per start of the filter ("Vrixd: <read DMX> ..."), an
    // overflow (EOVERFLOW: bytes were lost, the reassembly must start anew)
    // once as well.
    ssize_t read(void* buffer, std::size_t size);
    // Waits at most timeoutMs for data (a cancellation window). While the
    // descriptor fails (the last read failed with an error, or poll reports
    // one) it pauses kFailedReadPauseMs at most instead, so that a device
    // that keeps failing does not keep the thread busy.
    void wait(int timeoutMs);
    // Sleeps timeoutMs whether data comes or not (demuxSleep), open to
    // cancellation: for the rest of a PES packet (PesArrival).
    void sleep(int timeoutMs);

    // The open demultiplexer, -1 when closed. Read by the thread, and by
    // others only while it does not run.
    int fd() const { return fd_; }
    bool threadRunning() const { return threadRunning_; }

private:
    static void* threadMain(void* self);
    void closeFilter();

    const char* prefix_;
    int fd_ = -1;
    bool failing_ = false;
    bool errorLogged_ = false;
    bool overflowLogged_ = false;
    pthread_t thread_{};
    bool threadRunning_ = false;
    Body body_ = nullptr;
    void* context_ = nullptr;
};

// The places where a reader thread may be cancelled: a cancellation comes in
// only between open() and close(), where the thread waits (a sleep, a read,
// a poll).
namespace CancelWindow {
void open();
void close();
// open(), a cancellation point, close().
void test();
}  // namespace CancelWindow
