#pragma once
// The independent view of a teletext stream: libzvbi's DVB demultiplexer and
// teletext decoder fed with the PES of one PID of a transport stream; every
// page version libzvbi completes is kept as 25 rows of text.

#include <cstdint>
#include <string>
#include <vector>

struct ZvbiPage {
    int pgno = 0;                   // 0x150 for page 150
    std::vector<std::string> rows;  // UTF-8, 25 rows, right-trimmed
};

// Decodes the PES of pid in the transport stream bytes. region: libzvbi's
// default character set region (0 for the western European group).
std::vector<ZvbiPage> decodeWithZvbi(const std::vector<std::uint8_t>& ts, int pid, int region = 0);

// The row with leading and trailing spaces removed.
std::string trimmed(const std::string& row);
