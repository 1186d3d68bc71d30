/*
 * Gives a test a private directory tree that stands in for the file system root. The constructor
 * creates the directory and links the font into it, and the destructor deletes the tree. The file
 * helpers take paths as seen from that root and map them through at(), so path_ must be set before
 * any of them runs. Exporting the root to the process environment is a separate, optional step
 * that the destructor undoes.
 */
#include "support/TempRoot.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempRoot::TempRoot()
{
    std::string pattern = (fs::temp_directory_path() / "vrix-root-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real directory name only after this
    // call.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // The test font is found below the root at its own path, as a font
    // copied onto the receiver would be.
    const fs::path font = at(VRIX_TEST_FONT);
    fs::create_directories(font.parent_path());
    std::error_code ec;
    fs::create_symlink(VRIX_TEST_FONT, font, ec);
}

TempRoot::~TempRoot()
{
    if (processRoot_)
        ::unsetenv("VRIX_ROOT");
    std::error_code ec;
    // remove_all deletes symlinks without following them, so the linked font itself survives.
    fs::remove_all(path_, ec);
}

std::string TempRoot::at(const std::string& rootedPath) const
{
    // Both "tmp/a" and "/tmp/a" give path_ + "/tmp/a"; an empty path gives path_ + "/".
    return path_ + (rootedPath.empty() || rootedPath[0] != '/' ? "/" : "") + rootedPath;
}

void TempRoot::write(const std::string& rootedPath, const std::string& content) const
{
    const fs::path p = at(rootedPath);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string TempRoot::read(const std::string& rootedPath) const
{
    std::ifstream in(at(rootedPath), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TempRoot::exists(const std::string& rootedPath) const
{
    return fs::exists(at(rootedPath));
}

std::vector<std::string> TempRoot::folders() const
{
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
        // is_directory follows links, so links to directories are excluded separately.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            found.push_back(it->path().string().substr(path_.size()));
    }
    std::sort(found.begin(), found.end());
    return found;
}

void TempRoot::remove(const std::string& rootedPath) const
{
    std::error_code ec;
    fs::remove(at(rootedPath), ec);
}

void TempRoot::makeFramebuffer(int width, int height, int bpp) const
{
    const fs::path fb = at("/dev/fb/0");
    fs::create_directories(fb.parent_path());
    { std::ofstream out(fb, std::ios::binary | std::ios::trunc); }
    // resize_file needs an existing file, hence the empty one created above. The defaults give 720
    // * 576 * 8 / 8 = 414720 bytes.
    fs::resize_file(fb, static_cast<std::uintmax_t>(width) * height * bpp / 8);
    if (width != 720 || height != 576 || bpp != 8)
        write("/dev/fb/0.mode", std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(bpp) + "\n");
}

void TempRoot::setAsProcessRoot()
{
    ::setenv("VRIX_ROOT", path_.c_str(), 1);
    processRoot_ = true;
}
