/*
 * Asks the file system and FreeType directly whether an output path and a font will do. Each
 * function stops at the first obstacle, puts it in error and returns false; on success error stays
 * untouched.
 */
#include "host/receiver/PlayChecks.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace fs = std::filesystem;

bool checkOutputPath(const std::string& path, const std::string& what, std::string& error)
{
    const std::string prefix = what + " " + path + ": cannot write it: ";
    // With ec the queries do not throw: a path that does not exist yet just counts as no folder.
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        error = prefix + "it is a folder";
        return false;
    }
    // A bare "out.srt" has an empty parent, so "." is tested; "a/out.srt" gives "a".
    const fs::path folder = fs::path(path).parent_path().empty() ? fs::path(".") : fs::path(path).parent_path();
    if (!fs::is_directory(folder, ec)) {
        error = prefix + "no folder " + folder.string();
        return false;
    }
    // Creating a file takes write and search permission on its folder; a file already there must
    // be writable itself.
    if (::access(folder.c_str(), W_OK | X_OK) != 0 || (fs::exists(path, ec) && ::access(path.c_str(), W_OK) != 0)) {
        error = prefix + std::strerror(errno);
        return false;
    }
    return true;
}

bool checkFontFile(const std::string& path, std::string& error)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        error = "--font " + path + ": FreeType cannot start";
        return false;
    }
    FT_Face face = nullptr;
    const FT_Error loaded = FT_New_Face(library, path.c_str(), 0, &face);
    if (loaded == 0)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (loaded != 0) {
        // FT_Error_String gives null unless FreeType was built with error strings, hence the
        // fallbacks.
        const char* why = FT_Error_String(loaded);
        const std::string reason = why != nullptr                          ? std::string(why)
                                   : loaded == FT_Err_Unknown_File_Format ? std::string("unknown file format")
                                                                          : "FreeType error " + std::to_string(loaded);
        error = "--font " + path + ": not a font FreeType can load (" + reason + ")";
        return false;
    }
    return true;
}
