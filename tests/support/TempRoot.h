#pragma once
// A root directory of its own for one test (VRIX_ROOT), removed at the end.
// The test font is linked below it at its own path.

#include <string>
#include <vector>

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& path() const { return path_; }
    // Absolute path of a root path ("/tmp/Vrixd.new" -> ROOT/tmp/Vrixd.new).
    std::string at(const std::string& rootedPath) const;
    // Writes a file below the root, creating its folders.
    void write(const std::string& rootedPath, const std::string& content) const;
    std::string read(const std::string& rootedPath) const;
    bool exists(const std::string& rootedPath) const;
    void remove(const std::string& rootedPath) const;
    // The folders below the root, as root paths, sorted ("/var",
    // "/var/tuxbox", ...): what a run created shows as a difference.
    std::vector<std::string> folders() const;
    // The framebuffer stand-in: dev/fb/0 of stride x height bytes (and 0.mode
    // unless the geometry is the default 720 576 8).
    void makeFramebuffer(int width = 720, int height = 576, int bpp = 8) const;
    // Sets VRIX_ROOT of this process to the root for the object's lifetime.
    void setAsProcessRoot();

private:
    std::string path_;
    bool processRoot_ = false;
};
