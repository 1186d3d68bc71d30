#pragma once
// "vrix-receiver mux OUT.ts IN.ts IN.ts...": the programs of several
// transport streams in one, as a multiplex carries several services. The
// packets of the inputs are interleaved in proportion to their counts (each
// input keeps its own pace through the whole output) and one PAT lists the
// programs of all inputs (ISO/IEC 13818-1 2.4.4.3) in place of theirs. The
// inputs must use different PIDs and program numbers.

#include <cstdint>
#include <string>
#include <vector>

extern const char kMuxUsage[];
extern const char kMuxHelp[];

// The multiplex of the inputs (each a whole stream file's bytes). False with
// error when an input holds no packet or no PAT, or shares a PID or a
// program number with another.
bool muxStreams(const std::vector<std::vector<std::uint8_t>>& inputs, std::vector<std::uint8_t>& out,
                std::string& error);

// The command: its arguments after "mux"; the exit status (0 done, 1 failed,
// 2 bad command line).
int runMux(const std::vector<std::string>& args);
