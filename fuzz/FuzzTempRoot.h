#pragma once
// The temporary root of a fuzz target: a new folder that becomes the
// process's VRIX_ROOT and is removed with all it holds when the process
// ends normally (at exit, as after -max_total_time or -runs). A crash ends
// the process without its exit handlers and leaves the root for inspection.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fuzz {

inline std::string& rootFolder()
{
    static std::string root;
    return root;
}

inline void removeRoot()
{
    if (rootFolder().empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(rootFolder(), ignored);
    rootFolder().clear();
}

// A new folder named like "/tmp/<name>-XXXXXX" (in /dev/shm where it exists,
// so that the many small files written are never flushed to a disk) becomes
// the process's root, with the given folders below it, each after its parent.
inline const std::string& makeRoot(const char* name, std::initializer_list<const char*> folders = {})
{
    struct stat shm {};
    const bool inMemory = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && ::access("/dev/shm", W_OK) == 0;
    std::string pattern = std::string(inMemory ? "/dev/shm/" : "/tmp/") + name + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    rootFolder() = pattern;
    std::atexit(removeRoot);
    ::setenv("VRIX_ROOT", pattern.c_str(), 1);
    for (const char* folder : folders)
        ::mkdir((pattern + folder).c_str(), 0755);
    return rootFolder();
}

// rootFolder() + path.
inline std::string at(const char* path)
{
    return rootFolder() + path;
}

// Writes the bytes as the file at path below the root.
inline void writeFile(const char* path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(at(path).c_str(), "wb");
    if (file == nullptr)
        std::abort();
    if (size > 0)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
}

}  // namespace fuzz
