#pragma once
// The receiver's standard error, shared by its threads: its own messages, the
// daemon's log when that goes there too, the web interface's request lines
// and, on a terminal only, a progress line that the others push aside.

#include <cstddef>
#include <string>

// One message line of the receiver, "vrix-receiver: " + text.
void consoleMessage(const std::string& text);
// One line of the receiver's account on standard output ("\n" added); a
// progress line on the same terminal is pushed aside first.
void consoleOutput(const std::string& line);
// Bytes of the daemon's log, to fd (the receiver's standard error or a file).
void consoleForward(int fd, const char* data, std::size_t size);
// Replaces the progress line; does nothing when standard error is not a
// terminal.
void consoleProgress(const std::string& text);
// Ends the progress line so that later output starts on a line of its own.
void consoleEndProgress();

// Whether standard output was found closed (EPIPE: the reader of a pipe has
// gone; SIGPIPE must be blocked for the write to say so).
bool consoleOutputClosed();
