// DVB subtitle segment decoder: the PES payload, the segment walk and one
// function per segment type (EN 300 743 7.2).

#include "dvbsub/SubtitleDecoder.h"

#include "common/Log.h"
#include "common/ByteReader.h"

#include <algorithm>

// ---- records

namespace {

// Releases a list front to back, so that a long list is not freed by
// recursion through its next pointers.
template <typename T>
void releaseChain(std::unique_ptr<T>& head)
{
    while (head)
        head = std::move(head->next);
}

template <typename T>
void appendTo(std::unique_ptr<T>& head, std::unique_ptr<T> item)
{
    std::unique_ptr<T>* slot = &head;
    while (*slot)
        slot = &(*slot)->next;
    *slot = std::move(item);
}

}  // namespace

SubtitleClut::~SubtitleClut() { releaseChain(next); }
RegionPlacement::~RegionPlacement() { releaseChain(next); }
ObjectPlacement::~ObjectPlacement() { releaseChain(next); }
SubtitleRegion::~SubtitleRegion()
{
    releaseChain(objects);
    releaseChain(next);
}
SubtitlePage::~SubtitlePage()
{
    releaseChain(placements);
    releaseChain(regions);
    releaseChain(cluts);
    releaseChain(next);
}

void subtitle_free_pages(SubtitleDecoder& decoder)
{
    releaseChain(decoder.pages);
    decoder.pixelBytes = 0;
    decoder.displayDefinition = {};
    decoder.displayNoteDue = true;
    decoder.lines.startField();
}

// ---- look-ups

SubtitlePage* subtitle_find_page(SubtitleDecoder& decoder, int page_id)
{
    for (SubtitlePage* page = decoder.pages.get(); page != nullptr; page = page->next.get())
        if (page->page_id == page_id)
            return page;
    return nullptr;
}

SubtitleRegion* subtitle_find_region(SubtitlePage* page, int region_id)
{
    if (page == nullptr)
        return nullptr;
    for (SubtitleRegion* region = page->regions.get(); region != nullptr; region = region->next.get())
        if (region->region_id == region_id)
            return region;
    return nullptr;
}

SubtitleClut* subtitle_find_clut(SubtitlePage* page, int CLUT_id)
{
    if (page == nullptr)
        return nullptr;
    for (SubtitleClut* clut = page->cluts.get(); clut != nullptr; clut = clut->next.get())
        if (clut->CLUT_id == CLUT_id)
            return clut;
    return nullptr;
}

bool subtitle_page_wanted(const SubtitleDecoder& decoder, int page_id)
{
    if (decoder.compositionPageId < 0)
        return true;
    return page_id == decoder.compositionPageId || page_id == decoder.ancillaryPageId;
}

SubtitlePage* subtitle_ancillary_page(SubtitleDecoder& decoder, SubtitlePage* page)
{
    if (page == nullptr || decoder.compositionPageId < 0 || page->page_id != decoder.compositionPageId ||
        decoder.ancillaryPageId == decoder.compositionPageId)
        return nullptr;
    return subtitle_find_page(decoder, decoder.ancillaryPageId);
}

namespace {

int countPages(const SubtitleDecoder& decoder)
{
    int n = 0;
    for (const SubtitlePage* page = decoder.pages.get(); page != nullptr; page = page->next.get())
        ++n;
    return n;
}

// The regions, CLUTs and object placements of all pages.
struct RecordCount {
    int regions = 0;
    int cluts = 0;
    int objects = 0;
};

RecordCount countRecords(const SubtitleDecoder& decoder)
{
    RecordCount n;
    for (const SubtitlePage* page = decoder.pages.get(); page != nullptr; page = page->next.get()) {
        for (const SubtitleRegion* region = page->regions.get(); region != nullptr; region = region->next.get()) {
            ++n.regions;
            n.objects += region->objectCount;
        }
        for (const SubtitleClut* clut = page->cluts.get(); clut != nullptr; clut = clut->next.get())
            ++n.cluts;
    }
    return n;
}

SubtitlePage* newPage(SubtitleDecoder& decoder, int page_id)
{
    if (countPages(decoder) >= kMaxPages) {
        logPrintf("too many pages, page %02x ignored\n", page_id);
        return nullptr;
    }
    auto fresh = std::make_unique<SubtitlePage>();
    fresh->page_id = page_id;
    SubtitlePage* page = fresh.get();
    appendTo(decoder.pages, std::move(fresh));
    return page;
}

void releaseRegions(SubtitleDecoder& decoder, SubtitlePage& page)
{
    for (const SubtitleRegion* region = page.regions.get(); region != nullptr; region = region->next.get())
        decoder.pixelBytes -= region->pixels.size();
    releaseChain(page.regions);
    releaseChain(page.cluts);
}


// ---- display definition (EN 300 743 7.2.1)

void processDisplayDefinition(SubtitleDecoder& decoder, ByteReader d)
{
    const int flags = d.u8();
    const int width = static_cast<int>(d.u16()) + 1;  // display_width: the last column
    const int height = static_cast<int>(d.u16()) + 1;
    DisplayDefinition definition;
    definition.dds_version_number = flags >> 4;
    definition.width = width;
    definition.height = height;
    definition.window = (flags & 0x08) != 0;  // display_window_flag
    if (definition.window) {
        definition.windowX = static_cast<int>(d.u16());  // display_window_horizontal_position_minimum
        definition.windowRight = static_cast<int>(d.u16());
        definition.windowY = static_cast<int>(d.u16());  // display_window_vertical_position_minimum
        definition.windowBottom = static_cast<int>(d.u16());
    }
    if (!d.ok())
        return;  // too short for what it announces
    // The version alone does not tell a copy from a change: a copy hit by a
    // bit error would otherwise stay for the whole epoch, every correct copy
    // after it skipped for its version. The few bytes are compared instead.
    DisplayDefinition& held = decoder.displayDefinition;
    if (held.dds_version_number == definition.dds_version_number && held.sameContent(definition))
        return;
    if (held.width != width || held.height != height)
        decoder.displayNoteDue = true;
    held = definition;
    decoder.displayChanged = 1;
}

// A display the screen cannot show is said once an epoch (at its page
// composition, which follows the display definition in the display set);
// its regions are neither kept nor drawn.
void noteDisplayTooLarge(SubtitleDecoder& decoder)
{
    const DisplayDefinition& display = decoder.displayDefinition;
    if (display.fitsScreen() || !decoder.displayNoteDue)
        return;
    decoder.displayNoteDue = false;
    logPrintf("display of %dx%d pixels is larger than the screen, not shown\n", display.width, display.height);
}

// ---- page composition (EN 300 743 7.2.2)

void processPageComposition(SubtitleDecoder& decoder, SubtitlePage* page, int page_id, ByteReader d,
                            int segment_length)
{
    const int page_time_out = d.u8();
    const int flags = d.u8();
    if (!d.ok())
        return;  // too short to hold the page header
    const int version = flags >> 4;
    const int page_state = (flags >> 2) & 3;

    if (page == nullptr) {
        page = newPage(decoder, page_id);
        if (page == nullptr)
            return;
    } else if (page->page_version_number == version) {
        return;
    }

    // A mode change starts a new epoch (EN 300 743 5.1.3): the page's
    // regions and CLUTs, and the CLUTs of its ancillary page, go, so that
    // the display set's definitions are taken whatever their versions.
    if (page_state == 2) {
        releaseRegions(decoder, *page);
        if (SubtitlePage* ancillary = subtitle_ancillary_page(decoder, page))
            releaseChain(ancillary->cluts);
        decoder.displayNoteDue = true;
    }
    noteDisplayTooLarge(decoder);
    // Every composition lists the regions the page shows now (EN 300 743
    // 7.2.2), in every page state.
    releaseChain(page->placements);
    page->placementCount = 0;
    decoder.displayChanged = 1;
    page->page_time_out = page_time_out;
    page->page_version_number = version;

    int used = 2;
    while (d.remaining() >= 6) {
        auto placement = std::make_unique<RegionPlacement>();
        placement->region_id = d.u8();
        d.skip(1);  // reserved
        placement->region_horizontal_address = static_cast<int>(d.u16());
        placement->region_vertical_address = static_cast<int>(d.u16());
        used += 6;
        if (page->placementCount >= kMaxRegionPlacements)
            continue;
        appendTo(page->placements, std::move(placement));
        ++page->placementCount;
    }
    if (used != segment_length)
        logPrintf("%d != %d\n", used, segment_length);
}

// ---- region composition (EN 300 743 7.2.3)

// The fixed fields of a region_composition_segment.
struct RegionHeader {
    int region_id = 0;
    int version = 0;  // region_version_number
    int fill = 0;     // region_fill_flag
    int width = 0;
    int height = 0;
    int depth = 0;    // region_depth
    int CLUT_id = 0;
    int code8 = 0;    // region_8-bit_pixel_code
    int code4 = 0;    // region_4-bit_pixel_code
    int code2 = 0;    // region_2-bit_pixel_code
};

// Reads the region header: false when the segment is too short to hold it.
bool readRegionHeader(ByteReader& d, RegionHeader& h)
{
    h.region_id = d.u8();
    const int flags = d.u8();
    h.version = flags >> 4;
    h.fill = (flags >> 3) & 1;
    h.width = static_cast<int>(d.u16());
    h.height = static_cast<int>(d.u16());
    h.depth = (d.u8() >> 2) & 7;
    h.CLUT_id = d.u8();
    h.code8 = d.u8();
    const int codes = d.u8();
    h.code4 = codes >> 4;
    h.code2 = (codes >> 2) & 3;
    return d.ok();
}

// The fill code is an entry of the region's CLUT like any pixel code; a
// region of an invalid depth is cleared and not shown.
int regionFillCode(const RegionHeader& h)
{
    switch (h.depth) {
    case 1: return h.code2;
    case 2: return h.code4;
    case 3: return h.code8;
    default: logPrintf("!!!! invalid depth\n"); return 0;
    }
}

// Whether the region is to be (re)built: its page exists, the display fits
// the screen (said once at the page composition), the version is new, and
// the region keeps within the display, the pixel budget and the number of
// regions. region is the page's region of that id, if any.
bool regionAccepted(const SubtitleDecoder& decoder, const SubtitlePage* page, int page_id,
                    const SubtitleRegion* region, const RegionHeader& h)
{
    if (page == nullptr) {
        logPrintf("ignoring region %x, since page %02x doesn't yet exist.\n", h.region_id, page_id);
        return false;
    }
    if (!decoder.displayDefinition.fitsScreen())
        return false;
    if (region != nullptr && region->region_version_number == h.version)
        return false;

    // No region may be larger than the display, nor all of them together
    // hold more than the pixel budget.
    if (h.width > kDisplayWidth || h.height > kDisplayHeight) {
        logPrintf("region %x of %dx%d pixels does not fit the display, ignored\n", h.region_id, h.width, h.height);
        return false;
    }
    const std::size_t bytes = std::size_t(h.width) * std::size_t(h.height);
    const std::size_t held = region != nullptr ? region->pixels.size() : 0;
    if (decoder.pixelBytes - held + bytes > kRegionPixelBudget) {
        logPrintf("region %x of %dx%d pixels exceeds the pixel memory, ignored\n", h.region_id, h.width, h.height);
        return false;
    }
    if (region == nullptr && countRecords(decoder).regions >= kMaxRegions) {
        logPrintf("too many regions, region %x of page %02x ignored\n", h.region_id, page_id);
        return false;
    }
    return true;
}

// The region's header fields and pixels. A region new in the epoch, or one
// whose size or depth changes, gets a new buffer filled with its pixel code.
// Otherwise the region keeps its pixels unless the fill flag says to fill it
// (EN 300 743 7.2.3): live subtitles are built word by word, each version
// bringing the object of the new word only.
void fillRegion(SubtitleDecoder& decoder, SubtitleRegion& region, bool newBuffer, const RegionHeader& h)
{
    const std::size_t bytes = std::size_t(h.width) * std::size_t(h.height);
    const std::size_t held = region.pixels.size();
    region.region_id = h.region_id;
    region.region_version_number = h.version;
    region.region_width = h.width;
    region.region_height = h.height;
    region.region_depth = h.depth;
    region.CLUT_id = h.CLUT_id;
    const auto fillCode = static_cast<std::uint8_t>(regionFillCode(h));
    if (newBuffer) {
        decoder.pixelBytes -= held;
        std::vector<std::uint8_t>().swap(region.pixels);
        region.pixels.assign(bytes, fillCode);
        decoder.pixelBytes += bytes;
    } else if (h.fill == 1) {
        std::fill(region.pixels.begin(), region.pixels.end(), fillCode);
    }
    if (newBuffer || h.fill == 1) {
        region.codeCount = {};
        region.codeCount[fillCode] = static_cast<std::uint32_t>(bytes);
    }
}

// The object placements of the segment, the new list of the region, within
// the limits of a region and of all regions (otherObjects: the placements of
// the other regions). Gives the bytes used.
int readObjectPlacements(SubtitleRegion& region, ByteReader& d, int otherObjects)
{
    int used = 0;
    while (d.remaining() >= 6) {
        auto object = std::make_unique<ObjectPlacement>();
        object->object_id = static_cast<int>(d.u16());
        const int typeByte = d.u8();
        object->object_type = typeByte >> 6;
        object->object_provider_flag = (typeByte >> 4) & 3;
        object->object_horizontal_position = ((typeByte & 0xF) << 8) | d.u8();
        object->object_vertical_position = static_cast<int>(d.u16() & 0xFFF);
        int entry = 6;
        if (object->object_type == 1 || object->object_type == 2) {
            if (d.remaining() < 2)
                break;  // the codes of a character object run past the segment
            object->foreground_pixel_code = d.u8();
            object->background_pixel_code = d.u8();
            entry = 8;
        }
        used += entry;
        if (region.objectCount >= kMaxObjectPlacements ||
            otherObjects + region.objectCount >= kMaxAllObjectPlacements)
            continue;
        appendTo(region.objects, std::move(object));
        ++region.objectCount;
    }
    return used;
}

void processRegionComposition(SubtitleDecoder& decoder, SubtitlePage* page, int page_id, ByteReader d,
                              int segment_length)
{
    RegionHeader header;
    if (!readRegionHeader(d, header))
        return;  // too short to hold the region header
    SubtitleRegion* region = page != nullptr ? subtitle_find_region(page, header.region_id) : nullptr;
    if (!regionAccepted(decoder, page, page_id, region, header))
        return;

    // The object placements of the other regions.
    const int otherObjects = countRecords(decoder).objects - (region != nullptr ? region->objectCount : 0);
    const bool newBuffer = region == nullptr || region->region_width != header.width ||
                           region->region_height != header.height || region->region_depth != header.depth;
    if (region == nullptr) {
        auto fresh = std::make_unique<SubtitleRegion>();
        region = fresh.get();
        appendTo(page->regions, std::move(fresh));
    } else {
        releaseChain(region->objects);
        region->objectCount = 0;
    }
    fillRegion(decoder, *region, newBuffer, header);
    decoder.displayChanged = 1;

    const int used = 10 + readObjectPlacements(*region, d, otherObjects);
    if (used != segment_length)
        logPrintf("too less data! (%d < %d)\n", segment_length, used);
}

// ---- CLUT definition (EN 300 743 7.2.4)

void processClutDefinition(SubtitleDecoder& decoder, SubtitlePage* page, ByteReader d)
{
    if (page == nullptr)
        return;
    const int CLUT_id = d.u8();
    const int version = d.u8() >> 4;
    if (!d.ok())
        return;
    SubtitleClut* clut = subtitle_find_clut(page, CLUT_id);
    if (clut == nullptr && countRecords(decoder).cluts >= kMaxCluts) {
        logPrintf("too many CLUTs, CLUT %x of page %02x ignored\n", CLUT_id, page->page_id);
        return;
    }
    if (clut == nullptr) {
        auto fresh = std::make_unique<SubtitleClut>();
        clut = fresh.get();
        appendTo(page->cluts, std::move(fresh));
    } else if (clut->CLUT_version_number == version) {
        return;
    }
    clut->CLUT_id = CLUT_id;
    clut->CLUT_version_number = version;
    decoder.displayChanged = 1;

    // Each entry sets the entries of its entry_id in the CLUTs its flags
    // name; the other entries keep their colours.
    while (d.remaining() >= 2) {
        const int entry_id = d.u8();
        const int flags = d.u8();
        const bool full_range = (flags & 1) != 0;
        const std::size_t rest = full_range ? 4 : 2;
        if (d.remaining() < rest)
            break;  // the entry runs past the segment
        ByteReader e = d.sub(rest);
        int Y = 0, Cr = 0, Cb = 0, T = 0;
        if (full_range) {
            Y = e.u8();
            Cr = e.u8();
            Cb = e.u8();
            T = e.u8();
        } else {
            // Y 6 bits, Cr 4, Cb 4, T 2, each put at the top of its byte.
            const int hi = e.u8();
            const int lo = e.u8();
            Y = hi & 0xFC;
            Cr = ((hi & 3) << 6) | ((lo >> 2) & 0x30);
            Cb = (lo << 2) & 0xF0;
            T = (lo << 6) & 0xC0;
        }
        const ClutColour colour = subtitle_clut_colour(Y, Cr, Cb, T);
        if ((flags & 0x80) && entry_id < 4)
            clut->colours2[static_cast<std::size_t>(entry_id)] = colour;
        if ((flags & 0x40) && entry_id < 16)
            clut->colours4[static_cast<std::size_t>(entry_id)] = colour;
        if (flags & 0x20)
            clut->colours8[static_cast<std::size_t>(entry_id)] = colour;
    }
}

// ---- object data (EN 300 743 7.2.5)

// One field's pixel-data sub-blocks; -1 when the packet must be abandoned.
int processField(SubtitleDecoder& decoder, SubtitlePage* page, const ObjectLines& object, int firstLine,
                 ByteReader field)
{
    // Whatever the field before left of its last line (one without an end
    // of line leaves its map tables and counts) is not this field's.
    decoder.lines.startLine(object.depths);
    int line = firstLine;
    int x = 0;
    while (!field.atEnd()) {
        const int n = subtitle_process_pixel_data(decoder, page, object, line, x, field.current(),
                                                  static_cast<int>(field.remaining()));
        if (n < 0)
            return -1;
        field.skip(static_cast<std::size_t>(n));
    }
    return 0;
}

// Characters (EN 300 743 7.2.5): number_of_codes, then 16-bit character
// codes, taken as the characters of ISO/IEC 10646 they name; codes below
// 0x20 control nothing here and are left out.
int processCharacterObject(SubtitleDecoder& decoder, SubtitlePage* page, int object_id, ByteReader d)
{
    const int number_of_codes = d.u8();
    if (!d.ok() || page == nullptr)
        return 0;
    std::vector<std::uint16_t> text;
    for (int i = 0; i < number_of_codes && d.remaining() >= 2; ++i) {
        const auto code = static_cast<std::uint16_t>(d.u16());
        if (code >= 0x20)
            text.push_back(code);
    }
    subtitle_draw_characters(decoder, page, object_id, text);
    // An object of the ancillary page may be placed by the regions of the
    // composition page.
    if (decoder.compositionPageId >= 0 && page->page_id == decoder.ancillaryPageId &&
        decoder.ancillaryPageId != decoder.compositionPageId)
        subtitle_draw_characters(decoder, subtitle_find_page(decoder, decoder.compositionPageId), object_id, text);
    decoder.displayChanged = 1;
    return 0;
}

int processObjectData(SubtitleDecoder& decoder, SubtitlePage* page, ByteReader d)
{
    const int object_id = static_cast<int>(d.u16());
    const int flags = d.u8();
    const int coding = (flags >> 2) & 3;
    if (!d.ok())
        return 0;
    if (coding == 1)
        return processCharacterObject(decoder, page, object_id, d);
    if (coding != 0)
        return 0;
    const int top_field_data_block_length = static_cast<int>(d.u16());
    const int bottom_field_data_block_length = static_cast<int>(d.u16());
    if (!d.ok() || page == nullptr)
        return 0;

    ObjectLines object;
    object.object_id = object_id;
    object.nonModifying = (flags & 0x02) != 0;
    // An object of the ancillary page may be placed by the regions of the
    // composition page.
    if (decoder.compositionPageId >= 0 && page->page_id == decoder.ancillaryPageId &&
        decoder.ancillaryPageId != decoder.compositionPageId)
        object.alsoInto = subtitle_find_page(decoder, decoder.compositionPageId);
    object.width = 0;
    object.depths = subtitle_object_depths(page, object_id, object.width) |
                    subtitle_object_depths(object.alsoInto, object_id, object.width);
    if (object.depths == 0)
        return 0;  // no region places the object
    decoder.displayChanged = 1;

    // Each field is bounded by its length and by the segment: a field that
    // runs past the segment is decoded as far as it is there. Without a
    // bottom field the top field's lines stand for both (EN 300 743 7.2.5).
    ByteReader top = d.subUpTo(static_cast<std::size_t>(top_field_data_block_length));
    ByteReader bottom = d.subUpTo(static_cast<std::size_t>(bottom_field_data_block_length));
    object.repeatLines = bottom_field_data_block_length == 0;
    if (processField(decoder, page, object, 0, top) < 0)
        return -1;
    if (object.repeatLines)
        return 0;
    return processField(decoder, page, object, 1, bottom);
}

// ---- end of display set (EN 300 743 7.2.6)

void processEndOfDisplaySet(SubtitleDecoder& decoder)
{
    if (decoder.displayChanged != 1)
        return;
    decoder.displayChanged = 0;
    if (decoder.display == 1)
        subtitle_redraw_pages(decoder);
}

}  // namespace

// ---- segments (EN 300 743 7.2)

namespace {

// segment_type (EN 300 743 table 2).
enum SegmentType : int {
    kPageCompositionSegment = 0x10,
    kRegionCompositionSegment = 0x11,
    kClutDefinitionSegment = 0x12,
    kObjectDataSegment = 0x13,
    kDisplayDefinitionSegment = 0x14,
    kEndOfDisplaySetSegment = 0x80,
    kStuffingSegment = 0xFF,
};

}  // namespace

int subtitle_process_segment(SubtitleDecoder& decoder, const std::uint8_t* segment, int size)
{
    ByteReader s(segment, size > 0 ? static_cast<std::size_t>(size) : 0);
    const int sync_byte = s.u8();
    const int segment_type = s.u8();
    const int page_id = static_cast<int>(s.u16());
    const int segment_length = static_cast<int>(s.u16());
    if (!s.ok())
        return -1;
    if (sync_byte != 0x0F) {
        logPrintf("out of sync.");
        return -1;
    }
    if (static_cast<std::size_t>(segment_length) > s.remaining())
        return -1;  // the caller never hands over a segment that does not fit
    const int used = segment_length + 6;
    if (segment_type == kStuffingSegment || !subtitle_page_wanted(decoder, page_id))
        return used;

    SubtitlePage* page = subtitle_find_page(decoder, page_id);
    // The ancillary page carries CLUTs and objects for the composition page
    // without a composition of its own.
    if (page == nullptr && (segment_type == kClutDefinitionSegment || segment_type == kObjectDataSegment) &&
        decoder.compositionPageId >= 0 &&
        page_id == decoder.ancillaryPageId && page_id != decoder.compositionPageId)
        page = newPage(decoder, page_id);
    ByteReader d = s.sub(static_cast<std::size_t>(segment_length));
    switch (segment_type) {
    case kPageCompositionSegment: processPageComposition(decoder, page, page_id, d, segment_length); break;
    case kRegionCompositionSegment: processRegionComposition(decoder, page, page_id, d, segment_length); break;
    case kClutDefinitionSegment: processClutDefinition(decoder, page, d); break;
    case kObjectDataSegment:
        if (processObjectData(decoder, page, d) < 0)
            return -1;
        break;
    case kEndOfDisplaySetSegment: processEndOfDisplaySet(decoder); break;
    case kDisplayDefinitionSegment: processDisplayDefinition(decoder, d); break;
    default: logPrintf("unhandled segment type %02x\n", segment_type); break;
    }
    return used;
}

// ---- PES packets (EN 300 743 7.1, ISO/IEC 13818-1 2.4.3.6)

void subtitle_process_pes(SubtitleDecoder& decoder, const std::uint8_t* data, int size)
{
    // Start code, stream_id, and the header fields up to PES_header_data_length.
    if (data == nullptr || size < 9) {
        logPrintf("subtitle_process_pes: packet too short (%d)\n", size);
        return;
    }
    if (data[0] != 0x00 || data[1] != 0x00 || data[2] != 0x01) {
        logPrintf("%s: invalid startcode %02x %02x %02x\n", "subtitle_process_pes", data[0], data[1], data[2]);
        return;
    }
    if (data[3] != 0xBD) {
        logPrintf("%s: invalid stream_id %02x\n", "subtitle_process_pes", data[3]);
        return;
    }
    const int header = data[8];
    int remaining = size - 9 - header;
    if (remaining < 1) {
        logPrintf("no data left (%d)\n", remaining - 2);
        return;
    }
    ByteReader payload(data + 9 + header, static_cast<std::size_t>(remaining));
    const int data_identifier = payload.u8();
    if (data_identifier != 0x20) {
        logPrintf("data identifier is 0x%02x, but not 0x20\n", data_identifier);
        return;
    }
    payload.skip(1);  // subtitle_stream_id, not checked
    remaining -= 2;
    if (remaining <= 0) {
        logPrintf("no data left (%d)\n", remaining);
        return;
    }

    while (payload.peek() == 0x0F && !payload.atEnd()) {
        // A segment whose header or declared length runs past the packet
        // is not decoded.
        if (payload.remaining() < 6)
            break;
        const std::size_t segment_length = (std::size_t(payload.peek(4)) << 8) | payload.peek(5);
        if (segment_length + 6 > payload.remaining())
            break;
        const int n = subtitle_process_segment(decoder, payload.current(), static_cast<int>(payload.remaining()));
        if (n < 0)
            break;
        payload.skip(static_cast<std::size_t>(n));
        remaining -= n;
        if (remaining == 0)
            break;
    }
    if (remaining != 0 && payload.peek() != 0xFF)
        logPrintf("strange data at the end\n");
}
