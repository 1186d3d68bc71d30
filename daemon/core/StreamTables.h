#pragma once
// What the stored PMT says about the subtitle streams of the service: the
// value that the PMT walk fills and the stream choice reads.

constexpr int kMaxStreams = 32;       // records per table
constexpr int kMaxStreamEntries = 16; // language entries per record

struct TxtPageEntry {
    char language[4];  // ISO_639_language_code, lower-cased, terminated
    int type;          // teletext_type (EN 300 468 6.2.43)
    int magazine;      // teletext_magazine_number, 0 to 7
    int pageNumber;    // teletext_page_number
    int page;          // magazine * 256 + pageNumber, magazine 0 as 8
};

struct TxtStream {
    int pid;
    int serviceId;
    int entryCount;
    TxtPageEntry entries[kMaxStreamEntries];
};

struct DvbSubtitleEntry {
    char language[4];
    int type;               // subtitling_type (EN 300 468 6.2.41)
    int compositionPageId;  // composition_page_id
    int ancillaryPageId;    // ancillary_page_id
};

struct DvbStream {
    int pid;
    int serviceId;
    int entryCount;
    DvbSubtitleEntry entries[kMaxStreamEntries];
};

// The two tables of one PMT section, in the order of its streams. A PID is
// recorded once (its first descriptor of the kind); a table holds at most
// kMaxStreams records, and "full" says that streams were left out.
struct StreamTables {
    int txtStreamCount = 0;
    TxtStream txtStreams[kMaxStreams];
    int dvbStreamCount = 0;
    DvbStream dvbStreams[kMaxStreams];
    bool txtTableFull = false;
    bool dvbTableFull = false;
};
