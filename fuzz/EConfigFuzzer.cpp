// The host configuration store on any file: lines of every type, keys and
// values of any form, lines of any length (read in pieces). No input may
// read or write out of bounds; every key the daemon asks for answers 0 or
// -1, and a text value is never longer than a line.

#include "display/EConfig.h"
#include "fuzz/FuzzTempRoot.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::makeRoot("vrix-fuzz-econfig");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::writeFile("/config", data, size);
    const EConfig store(fuzz::at("/config"));
    static const char* const keys[] = {"/ezap/ui/skin", "/ezap/osd/alpha", "/ezap/osd/gamma",
                                       "/ezap/osd/brightness", "", "/"};
    for (const char* key : keys) {
        int i = 0;
        unsigned u = 0;
        double d = 0;
        std::string s;
        const int results[] = {store.getInt(key, i), store.getUnsigned(key, u), store.getDouble(key, d),
                               store.getString(key, s)};
        for (int r : results)
            if (r != 0 && r != -1)
                std::abort();
        if (s.size() > 1023)
            std::abort();
    }
    return 0;
}
