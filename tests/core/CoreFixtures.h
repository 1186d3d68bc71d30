#pragma once
// Fixtures of the daemon-control tests: PMT sections built byte by byte, an
// application object in a root of its own, and the log of a call.

#include "common/LogSink.h"
#include "core/ServiceTracking.h"
#include "core/Settings.h"
#include "core/SubtitleApp.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

// ---- PMT sections (ISO/IEC 13818-1 2.4.4.8)

struct TeletextEntry {
    std::string language;  // 3 letters, as broadcast
    int type;              // teletext_type
    int magazine;          // teletext_magazine_number
    int pageNumber;        // teletext_page_number
};

struct SubtitlingEntry {
    std::string language;
    int type;  // subtitling_type
    int compositionPageId;
    int ancillaryPageId;
};

// ISO_639_language_code: 3 bytes, padded with spaces.
inline void appendLanguage(Bytes& d, const std::string& language)
{
    for (std::size_t i = 0; i < 3; ++i)
        d.push_back(static_cast<std::uint8_t>(i < language.size() ? language[i] : ' '));
}

inline Bytes teletextDescriptor(const std::vector<TeletextEntry>& entries)
{
    Bytes d;
    d.push_back(0x56);
    d.push_back(static_cast<std::uint8_t>(entries.size() * 5));
    for (const TeletextEntry& e : entries) {
        appendLanguage(d, e.language);
        d.push_back(static_cast<std::uint8_t>(e.type << 3 | (e.magazine & 7)));
        d.push_back(static_cast<std::uint8_t>(e.pageNumber));
    }
    return d;
}

inline Bytes subtitlingDescriptor(const std::vector<SubtitlingEntry>& entries)
{
    Bytes d;
    d.push_back(0x59);
    d.push_back(static_cast<std::uint8_t>(entries.size() * 8));
    for (const SubtitlingEntry& e : entries) {
        appendLanguage(d, e.language);
        d.push_back(static_cast<std::uint8_t>(e.type));
        d.push_back(static_cast<std::uint8_t>(e.compositionPageId >> 8));
        d.push_back(static_cast<std::uint8_t>(e.compositionPageId));
        d.push_back(static_cast<std::uint8_t>(e.ancillaryPageId >> 8));
        d.push_back(static_cast<std::uint8_t>(e.ancillaryPageId));
    }
    return d;
}

struct ElementaryStream {
    int streamType;
    int pid;
    Bytes descriptors;
};

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// CRC_32 of MPEG-2 sections (ISO/IEC 13818-1 annex A): polynomial
// 0x04C11DB7, initial value all ones, no reflection.
inline std::uint32_t sectionCrc(const Bytes& bytes)
{
    std::uint32_t crc = 0xffffffff;
    for (std::uint8_t b : bytes) {
        crc ^= static_cast<std::uint32_t>(b) << 24;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04c11db7 : crc << 1;
    }
    return crc;
}

inline Bytes pmtSection(int programNumber, const std::vector<ElementaryStream>& streams, const Bytes& programInfo = {})
{
    Bytes body;
    for (int b : {programNumber >> 8 & 0xff, programNumber & 0xff, 0xc1, 0x00, 0x00, 0xe1, 0x00,
                  static_cast<int>(0xf0 | programInfo.size() >> 8), static_cast<int>(programInfo.size() & 0xff)})
        body.push_back(static_cast<std::uint8_t>(b));
    body.insert(body.end(), programInfo.begin(), programInfo.end());
    for (const ElementaryStream& s : streams) {
        body.push_back(static_cast<std::uint8_t>(s.streamType));
        body.push_back(static_cast<std::uint8_t>(0xe0 | s.pid >> 8));
        body.push_back(static_cast<std::uint8_t>(s.pid));
        body.push_back(static_cast<std::uint8_t>(0xf0 | s.descriptors.size() >> 8));
        body.push_back(static_cast<std::uint8_t>(s.descriptors.size()));
        body.insert(body.end(), s.descriptors.begin(), s.descriptors.end());
    }
    const std::size_t section_length = body.size() + 4;
    Bytes section;
    section.reserve(3 + section_length);
    section.push_back(0x02);
    section.push_back(static_cast<std::uint8_t>(0xb0 | section_length >> 8));
    section.push_back(static_cast<std::uint8_t>(section_length));
    section.insert(section.end(), body.begin(), body.end());
    const std::uint32_t crc = sectionCrc(section);
    for (int shift = 24; shift >= 0; shift -= 8)
        section.push_back(static_cast<std::uint8_t>(crc >> shift));
    return section;
}

inline std::string asString(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// ---- an application in a root of its own

// A root without screen device (the screen is then not available, which the
// stream choice never needs), built-in settings, and the first-run state of
// a fresh daemon.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.setAsProcessRoot();
        setDefaultSettings();
        ::testing::internal::CaptureStderr();
        app = std::make_unique<SubtitleApp>();
        ::testing::internal::GetCapturedStderr();
    }
    void TearDown() override { app.reset(); }

    void writePmt(const Bytes& section) const { root.write(kPmtPath, asString(section)); }

    // Runs a call and returns what it logged.
    template <typename F>
    static std::string logOf(F&& call)
    {
        ::testing::internal::CaptureStderr();
        call();
        return ::testing::internal::GetCapturedStderr();
    }

    TempRoot root;
    std::unique_ptr<SubtitleApp> app;
};

// The sink the daemon logs to: standard error.
inline LogSink& stderrLog()
{
    static StderrLog log;
    return log;
}

// What the service step logs when a change leaves the subtitle stream as it
// runs.
constexpr const char* kKeptLine = "Vrixd: Subtitle stream unchanged, reader and screen kept...\n";

inline int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

}  // namespace fixtures
