#pragma once
// The daemon's side of the exchange with the host companion: the stored PMT,
// the change flag, and the playback and recording flags, all in /tmp.

#include <cstddef>

class SubtitleApp;

constexpr const char* kPmtPath = "/tmp/Vrixd.pmt";
constexpr const char* kNewServiceFlag = "/tmp/Vrixd.new";
constexpr const char* kPlaybackFlag = "/tmp/Vrixd.playback";
constexpr const char* kRecordingFlag = "/tmp/Vrixd.recording";

// A PMT section is at most 1024 bytes (ISO/IEC 13818-1 2.4.4.9:
// section_length does not exceed 1021); no more is read of the file.
constexpr std::size_t kPmtMaxBytes = 1024;

// Whether a service change is to be handled at this poll: 1 (serviceId then
// holds the program_number of the stored PMT), 0 when there is none. With
// reloadPending the change flag is neither tested nor removed. Sets the
// application's fileMode from the playback flag.
int checkNewService(SubtitleApp& app, int& serviceId, bool reloadPending);

// Whether /tmp/Vrixd.playback exists (a recording is played back).
bool isPlayback();

// Whether /tmp/Vrixd.recording exists: the companion keeps it while a
// recording runs. Read at every service change before the suspend rule.
bool isRecording();
