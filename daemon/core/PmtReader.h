#pragma once
// Subtitle stream discovery: the teletext and subtitling descriptors of the
// stored PMT, recorded in the application's stream tables.

#include <cstddef>
#include <cstdint>

class SubtitleApp;

// Walks the PMT section in the file at path (resolved through rootPath):
// 1 after a walk, -1 when the file cannot be opened or is empty (the tables
// then keep what they held).
int readStoredPmt(SubtitleApp& app, const char* path);

// The walk itself over the bytes of a section: the tables are emptied and
// filled again. Nothing past size is read.
void walkPmtSection(SubtitleApp& app, const std::uint8_t* section, std::size_t size);

// Records one teletext_descriptor (EN 300 468 6.2.43) or
// subtitling_descriptor (6.2.41), given from its tag byte with the size
// bytes that are there: 0 when a record was added, -1 when the PID was
// already recorded or the table is full.
int addTxtStream(SubtitleApp& app, const std::uint8_t* descriptor, std::size_t size, int pid, int serviceId);
int addDvbStream(SubtitleApp& app, const std::uint8_t* descriptor, std::size_t size, int pid, int serviceId);
