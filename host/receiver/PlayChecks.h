#pragma once
// What play checks before anything runs, so that a run of an hour does not
// end in an error it could have seen at once: every file it is to write can
// be written, and the font it is to draw with can be loaded. Each error names
// the path.

#include <string>

// A file the run is to write (what: the option that names it): its folder
// exists and may be written in, and the path is no folder itself. Nothing is
// created.
bool checkOutputPath(const std::string& path, const std::string& what, std::string& error);

// A font FreeType can load (face 0 of the file).
bool checkFontFile(const std::string& path, std::string& error);
