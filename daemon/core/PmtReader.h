#pragma once
// Subtitle stream discovery: the teletext and subtitling descriptors of the
// stored PMT, recorded in stream tables.

#include "core/StreamTables.h"

#include <cstddef>
#include <cstdint>

class LogSink;

// Walks the PMT section in the file at path (resolved through rootPath)
// into tables: 1 after a walk, -1 when the file cannot be opened or is empty
// (the tables then keep what they held).
int readStoredPmt(StreamTables& tables, const char* path, LogSink& log);

// The walk itself over the bytes of a section: the tables it fills. Nothing
// past size is read.
StreamTables walkPmtSection(const std::uint8_t* section, std::size_t size, LogSink& log);

// Records one teletext_descriptor (EN 300 468 6.2.43) or
// subtitling_descriptor (6.2.41), given from its tag byte with the size
// bytes that are there: 0 when a record was added, -1 when the PID was
// already recorded in the table of its kind, the table is full or the
// descriptor is of another tag.
int addSubtitleStream(StreamTables& tables, const std::uint8_t* descriptor, std::size_t size, int pid, int serviceId,
                      LogSink& log);
