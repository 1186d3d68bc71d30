#pragma once
// "vrix-receiver play": the host side in one program. It prepares a root,
// acts as the host companion (PMT and change flag), serves as the web
// interface, plays the stream into the demultiplexer stand-in, runs the
// daemon, takes the screenshots and ends the daemon at the end.

#include "host/receiver/PlayOptions.h"

#include <string>

// Runs the command; the process exit status: the daemon's, 1 when the
// receiver itself failed (or a screenshot could not be taken, or --expect
// found a difference), kNoSubtitleStatus when the daemon chose no subtitle
// stream, kNothingShownStatus when it showed none or every screenshot came
// out empty (ProbeCommand.h), 128 + signal number when SIGINT, SIGTERM or
// SIGHUP ended the run.
int runPlay(const PlayOptions& options, const std::string& daemonBinary);
