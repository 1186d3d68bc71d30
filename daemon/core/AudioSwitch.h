#pragma once
// The audio switch: a matching line of Vrix.audio has the host's web
// interface on the local machine switch the audio track.

#include <string>

class SubtitleApp;

// Time limit of the whole audio request, connection and exchange: a dead or
// slow web interface holds the request thread (AudioRequester.h) no longer
// than this; the main loop never waits for it.
constexpr int kAudioRequestTimeoutMs = 2000;

// Looks the service up in Vrix.audio and, on a match, hands the request to
// the application's request thread: 1 a line matched and the request was
// handed over, 0 no line matched, -1 no file, -2 the audio file is switched
// off (confUseExternalAudio 0).
int switchAudio(SubtitleApp& app, int serviceId, const char* language);

// The request line and headers of "/cgi-bin/setAudio" for the APID and
// channel, with basic authentication (RFC 7617) from login and password.
std::string audioRequest(int apid, int channel, int port, const char* login, const char* password);

// Base64 (RFC 4648 section 4, with padding).
std::string base64Encode(const std::string& bytes);

// One HTTP exchange with 127.0.0.1:port over TCP: sends the request, reads
// the answer to its end and discards it. Gives up after timeoutMs in all,
// or as soon as cancelFd (when not -1) becomes readable. True when the
// request was sent whole.
bool sendLocalHttpRequest(int port, const std::string& request, int timeoutMs, int cancelFd = -1);
