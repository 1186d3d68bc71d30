#pragma once
// The root directory (VRIX_ROOT) in which the virtual receiver runs the
// daemon, and the host side's files in it: the framebuffer and bitstream
// stand-ins, the settings and override files, the skin, a font, the service
// files the host companion writes, and the demultiplexer stand-in.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A TrueType font of this machine: the one the build names, else the first
// DejaVuSans.ttf or other .ttf below the system's font folders; empty when
// there is none.
std::string findHostFont();

// The settings file the receiver writes when it is given none: the font it
// installs and its own web interface on webPort.
std::string ownSettings(int webPort);

class HostRoot {
public:
    // An existing or new directory that is kept (dir not empty), or a fresh
    // temporary one that the destructor removes.
    static std::unique_ptr<HostRoot> open(const std::string& dir, std::string& error);
    ~HostRoot();
    HostRoot(const HostRoot&) = delete;
    HostRoot& operator=(const HostRoot&) = delete;

    const std::string& path() const { return path_; }
    bool temporary() const { return temporary_; }
    // The host path of a path of the receiver ("/tmp/Vrixd.pmt").
    std::string at(const std::string& rootedPath) const;

    // The folders, and "/dev/fb/0" (720 x 576 x 8) unless one is there.
    bool prepare(std::string& error);
    // "/proc/bus/bitstream" with "A_RATIO: 2" (4:3) or "A_RATIO: 3" (16:9).
    bool writeBitstream(int aspectCode, std::string& error);
    // A TrueType font of this machine below the root, at fontPath() and at the
    // daemon's built-in font path; false when this machine has none.
    bool installFont(std::string& error);
    static const char* fontPath() { return "/share/fonts/DejaVuSans.ttf"; }
    // The settings file: a copy of confFile, or (confFile empty) the
    // receiver's own, which sets Font to fontPath() and WebPort to webPort.
    bool installSettings(const std::string& confFile, int webPort, std::string& error);
    // A copy of source at rootedPath.
    bool installFile(const std::string& source, const std::string& rootedPath, std::string& error);
    // A symbolic link to source (a copy where links cannot be made) at
    // rootedPath; source must be a regular file that can be read.
    bool installLink(const std::string& source, const std::string& rootedPath, std::string& error);
    // The default skin of the source tree as the host's system skin, when the
    // source tree has one (true also when it has none).
    bool installSkin(std::string& error);
    // What the host companion does at a service change: the PMT section into
    // "/tmp/Vrixd.pmt" (complete before it appears), then "/tmp/Vrixd.new".
    bool writeService(const std::vector<std::uint8_t>& pmtSection, std::string& error);
    // Creates or removes a flag file.
    bool setFlag(const std::string& rootedPath, bool present, std::string& error);
    // The demultiplexer stand-in "/dev/dvb/card0/demux0"; its clock follows
    // the PCR of pcrPid (none written when it is -1).
    bool writeDemux(const std::string& streamPath, std::int64_t startMicros, bool loop, int pcrPid,
                    std::string& error);

    // Writes content to rootedPath through a new file renamed over the old.
    bool writeFile(const std::string& rootedPath, const std::string& content, std::string& error);
    // Removes the root now if it is temporary (also done by the destructor).
    void removeIfTemporary();

private:
    HostRoot(std::string path, bool temporary) : path_(std::move(path)), temporary_(temporary) {}

    std::string path_;
    bool temporary_;
};

// Paths of the receiver's files below the root.
constexpr const char* kPmtFile = "/tmp/Vrixd.pmt";
constexpr const char* kNewServiceFlag = "/tmp/Vrixd.new";
constexpr const char* kPlaybackFlag = "/tmp/Vrixd.playback";
constexpr const char* kRecordingFlag = "/tmp/Vrixd.recording";
constexpr const char* kFramebufferFile = "/dev/fb/0";
constexpr const char* kDemuxFile = "/dev/dvb/card0/demux0";
constexpr const char* kBitstreamFile = "/proc/bus/bitstream";
constexpr const char* kSettingsFile = "/var/tuxbox/config/Vrix/Vrix.conf";
constexpr const char* kChannelsFile = "/var/tuxbox/config/Vrix/Vrix.channels";
constexpr const char* kAudioFile = "/var/tuxbox/config/Vrix/Vrix.audio";
constexpr const char* kSkinFile = "/share/tuxbox/enigma/skins/default.esml";
constexpr const char* kDaemonDefaultFont = "/share/fonts/pakenham.ttf";
constexpr const char* kChosenFont = "/share/fonts/command-line.ttf";  // --font
