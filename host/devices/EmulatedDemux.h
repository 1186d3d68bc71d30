#pragma once
// One open of the emulated demultiplexer, "/dev/dvb/card0/demux0", as the
// receiver's driver serves it: the Linux DVB API with the receiver's request
// numbers and structure layouts (platform/DemuxDevice.h), a PES filter whose
// packets go into a ring buffer (8192 bytes unless DMX_SET_BUFFER_SIZE sets
// another size), and ENOTTY for every other request.
//
// The ring is fed from the stand-in's recording (the settings file at the
// same path, see platform/StandinDemux.h), through the stand-in's own reader,
// so that bytes arrive and the clock runs exactly as with the stand-in. A
// read takes what the ring holds: EAGAIN when it is empty (on a non-blocking
// descriptor), EOVERFLOW once when data was lost because it was full, after
// which the ring starts empty again. poll reports POLLIN when data can be
// read, and POLLERR with it after an overflow.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <sys/types.h>
#include <vector>

class EmulatedDemux {
public:
    // fd is the settings file, open; false (errno set) when the stand-in
    // cannot play it.
    EmulatedDemux(int fd, bool nonBlocking) : fd_(fd), nonBlocking_(nonBlocking) {}
    bool attach(const char* settingsPath);
    void detach();

    int ioctl(unsigned long request, unsigned long argument);
    ssize_t read(void* buffer, std::size_t size);
    // The poll events of the descriptor now (the ring is fed first).
    short events();
    // Sleeps until data is due or timeoutMs has passed (a cancellation point).
    void waitForData(int timeoutMs);

private:
    int setBufferSize(unsigned long size);
    int setPesFilter(const void* params);
    int getStc(void* stc);
    void stop();
    // Moves what has arrived from the stand-in's reader into the ring.
    void feed();
    void flush();

    const int fd_;
    const bool nonBlocking_;
    std::mutex mutex_;
    std::vector<std::uint8_t> ring_ = std::vector<std::uint8_t>(8192);
    std::size_t head_ = 0;  // next byte to read
    std::size_t fill_ = 0;
    bool started_ = false;
    bool overflowed_ = false;
};
