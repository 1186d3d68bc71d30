#pragma once
// While a Passthrough lives on a thread, the emulator's hooks hand every
// call on that thread to the C library unchanged: the emulator's own use of
// the files behind its devices (the stand-in's settings file and stream, the
// video memory file) is never emulated.

class Passthrough {
public:
    Passthrough() { ++depth(); }
    ~Passthrough() { --depth(); }
    Passthrough(const Passthrough&) = delete;
    Passthrough& operator=(const Passthrough&) = delete;

    static bool active() { return depth() > 0; }

private:
    static int& depth()
    {
        static thread_local int value __attribute__((tls_model("initial-exec"))) = 0;
        return value;
    }
};
