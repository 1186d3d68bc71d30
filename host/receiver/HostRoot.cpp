/*
 * Fills a directory that stands in for the root of the receiver's file system. open() takes a
 * directory to keep or makes a temporary one; the other methods turn a receiver path into a host
 * path with at() and create files there, either through writeFile(), which replaces a file in one
 * step, or as links through linkOrCopy(). prepare() makes the folders that installFont() relies
 * on. Failures are returned with a message in error, and a temporary root goes with its object.
 */
#include "host/receiver/HostRoot.h"

#include "host/receiver/ChoiceSettings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// 414720 bytes, one for each pixel.
constexpr std::uintmax_t kFramebufferBytes = 720 * 576;  // 8 bits per pixel

// A symbolic link to target at link, or a copy where links cannot be made.
bool linkOrCopy(const fs::path& target, const fs::path& link, std::string& error)
{
    std::error_code ec;
    // create_symlink fails when the name is taken, so an old entry goes first. The result is not
    // looked at: a missing entry is no error, and a failed removal shows up in the next steps.
    fs::remove(link, ec);
    fs::create_symlink(target, link, ec);
    if (!ec)
        return true;
    fs::copy_file(target, link, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot install " + target.string() + " as " + link.string() + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace

// ---- fonts

std::string findHostFont()
{
    std::error_code ec;
#ifdef VRIX_DEFAULT_FONT
    // The font named at build time counts only if this machine has it as a regular file.
    if (fs::is_regular_file(VRIX_DEFAULT_FONT, ec))
        return VRIX_DEFAULT_FONT;
#endif
    // DejaVuSans.ttf is returned as soon as it is met. The first other .ttf is only remembered,
    // and used when both folders have been searched without finding it.
    std::string anyTtf;
    for (const char* dir : {"/usr/share/fonts", "/usr/local/share/fonts"}) {
        if (!fs::is_directory(dir, ec))
            continue;
        // increment(ec) reports an error through ec where ++ would throw; the search of this
        // folder then ends and the next one is tried.
        for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const fs::path& p = it->path();
            if (p.extension() != ".ttf" || !it->is_regular_file(ec))
                continue;
            if (p.filename() == "DejaVuSans.ttf")
                return p.string();
            if (anyTtf.empty())
                anyTtf = p.string();
        }
    }
    return anyTtf;
}

// ---- the root

std::unique_ptr<HostRoot> HostRoot::open(const std::string& dir, std::string& error)
{
    std::error_code ec;
    if (!dir.empty()) {
        fs::create_directories(dir, ec);
        // This check decides, not the result of create_directories, so an existing directory is
        // accepted as well.
        if (!fs::is_directory(dir, ec)) {
            error = "cannot use " + dir + " as the root";
            return nullptr;
        }
        // An absolute path keeps its meaning if the working directory changes. For "/x/root/" the
        // last component is empty, and the parent path "/x/root" is the same folder without the
        // slash.
        fs::path absolute = fs::absolute(dir).lexically_normal();
        if (absolute.filename().empty() && absolute.has_parent_path())
            absolute = absolute.parent_path();  // "root/" names the folder root
        return std::unique_ptr<HostRoot>(new HostRoot(absolute.string(), false));
    }
    std::string pattern = (fs::temp_directory_path(ec) / "vrix-receiver-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = "cannot create a temporary root: " + std::string(std::strerror(errno));
        return nullptr;
    }
    return std::unique_ptr<HostRoot>(new HostRoot(pattern, true));
}

HostRoot::~HostRoot()
{
    removeIfTemporary();
}

void HostRoot::removeIfTemporary()
{
    // A root that the caller named is kept. The path is emptied after removal, which makes a
    // second call, such as the destructor's, do nothing. No file method may be called after that:
    // with an empty path_, at() yields the host's own path.
    if (!temporary_ || path_.empty())
        return;
    std::error_code ec;
    fs::remove_all(path_, ec);  // links are removed, never followed
    path_.clear();
}

std::string HostRoot::at(const std::string& rootedPath) const
{
    // With the root "/r", both "/tmp/a" and "tmp/a" give "/r/tmp/a".
    return path_ + (rootedPath.empty() || rootedPath[0] != '/' ? "/" : "") + rootedPath;
}

// ---- files

bool HostRoot::writeFile(const std::string& rootedPath, const std::string& content, std::string& error)
{
    // The content goes to a ".part" file beside the target, which is then renamed over it. Being
    // in the same folder, the rename stays within one file system, and a reader sees the old file
    // or the whole new one. If the target is a symbolic link, the link is replaced and the file it
    // leads to stays untouched.
    const fs::path target = at(rootedPath);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    const fs::path partial = target.string() + ".part";
    {
        // Streams need not set errno, so it is cleared first; if it is still 0 after a failure,
        // EIO supplies the message.
        errno = 0;
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << content;
        // Closing writes out what is still buffered, so an error such as a full disk may show only
        // here. The check must come after it.
        out.close();
        if (!out) {
            error = "cannot write " + target.string() + ": " + std::strerror(errno != 0 ? errno : EIO);
            fs::remove(partial, ec);
            return false;
        }
    }
    fs::rename(partial, target, ec);
    if (ec) {
        error = "cannot write " + target.string() + ": " + ec.message();
        fs::remove(partial, ec);
        return false;
    }
    return true;
}

bool HostRoot::installFile(const std::string& source, const std::string& rootedPath, std::string& error)
{
    std::string content;
    // The source is read in full before anything is written; if that fails, the file already at
    // rootedPath stays.
    return readUserFile(source, content, error) && writeFile(rootedPath, content, error);
}

bool HostRoot::installLink(const std::string& source, const std::string& rootedPath, std::string& error)
{
    std::error_code ec;
    const fs::path target = at(rootedPath);
    fs::create_directories(target.parent_path(), ec);
    // A relative link target would be resolved from the link's folder, not from the working
    // directory, hence the absolute path. The source is checked first, so a refused one leaves the
    // old entry in place.
    return checkUserFile(source, error) && linkOrCopy(fs::absolute(source, ec), target, error);
}

bool HostRoot::setFlag(const std::string& rootedPath, bool present, std::string& error)
{
    if (present)
        return writeFile(rootedPath, "", error);
    std::error_code ec;
    // Removing a flag that is not there sets no error and so succeeds.
    fs::remove(at(rootedPath), ec);
    if (ec) {
        error = "cannot remove " + at(rootedPath) + ": " + ec.message();
        return false;
    }
    return true;
}

// ---- the receiver's stand-ins

bool HostRoot::prepare(std::string& error)
{
    std::error_code ec;
    for (const char* dir : {"/tmp", "/dev/fb", "/dev/dvb/card0", "/proc/bus", "/var/tuxbox/config/Vrix",
                            "/var/tuxbox/config/enigma", "/share/fonts", "/share/tuxbox/enigma/skins"}) {
        fs::create_directories(at(dir), ec);
        if (ec) {
            error = "cannot create " + at(dir) + ": " + ec.message();
            return false;
        }
    }
    const fs::path fb = at(kFramebufferFile);
    // A framebuffer already there is kept with its content and its size.
    if (fs::exists(fb, ec))
        return true;
    {
        std::ofstream out(fb, std::ios::binary);
    }
    // resize_file needs an existing file, which the stream above has created empty; the added
    // bytes read as zero.
    fs::resize_file(fb, kFramebufferBytes, ec);
    if (ec) {
        error = "cannot create " + fb.string() + ": " + ec.message();
        return false;
    }
    return true;
}

bool HostRoot::writeBitstream(int aspectCode, std::string& error)
{
    return writeFile(kBitstreamFile, "A_RATIO: " + std::to_string(aspectCode) + "\n", error);
}

bool HostRoot::installFont(std::string& error)
{
    const std::string font = findHostFont();
    if (font.empty()) {
        error = "no TrueType font on this machine (install fonts-dejavu-core)";
        return false;
    }
    // linkOrCopy() does not create folders, so "/share/fonts" must exist already, as it does after
    // prepare().
    return linkOrCopy(font, at(fontPath()), error) && linkOrCopy(font, at(kDaemonDefaultFont), error);
}

std::string ownSettings(int webPort)
{
    std::ostringstream conf;
    conf << "# Settings written by vrix-receiver: a font of this machine and the\n"
         << "# receiver's own web interface.\n"
         << "Font " << HostRoot::fontPath() << "\n"
         << "WebPort " << webPort << "\n";
    return conf.str();
}

bool HostRoot::installSettings(const std::string& confFile, int webPort, std::string& error)
{
    // With a file of the user's, webPort has no effect; the port is whatever that file says.
    if (!confFile.empty())
        return installFile(confFile, kSettingsFile, error);
    return writeFile(kSettingsFile, ownSettings(webPort), error);
}

bool HostRoot::installSkin(std::string& error)
{
#ifdef VRIX_SOURCE_SKIN
    std::error_code ec;
    // Without a skin in the source tree nothing is installed and the call still succeeds; only a
    // failed copy gives false.
    if (fs::is_regular_file(VRIX_SOURCE_SKIN, ec))
        return installFile(VRIX_SOURCE_SKIN, kSkinFile, error);
#endif
    (void)error;
    return true;
}

bool HostRoot::writeService(const std::vector<std::uint8_t>& pmtSection, std::string& error)
{
    const std::string bytes(pmtSection.begin(), pmtSection.end());
    // The flag comes last, and only if the section was written, so whoever sees the flag finds the
    // matching PMT complete.
    return writeFile(kPmtFile, bytes, error) && setFlag(kNewServiceFlag, true, error);
}

bool HostRoot::writeDemux(const std::string& streamPath, std::int64_t startMicros, bool loop, int pcrPid,
                          std::string& error)
{
    std::ostringstream text;
    text << "stream=" << streamPath << "\n"
         << "start=" << startMicros << "\n"
         << "loop=" << (loop ? 1 : 0) << "\n";
    // PID 0 is written like any other; only a negative value leaves the line out.
    if (pcrPid >= 0)
        text << "pcr_pid=" << pcrPid << "\n";
    return writeFile(kDemuxFile, text.str(), error);
}
