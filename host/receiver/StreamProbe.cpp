/*
 * Reports which subtitles the daemon would pick for each service of a surveyed stream, and puts
 * the reasons into sentences. DaemonChoice loads the settings of a root once, then runs the
 * daemon's own PMT walk and chooser on a PMT section. The chooser returns a result but no reasons,
 * so these are worked out afterwards from that result, the entries and the settings. probeServices
 * fills in identity, PMT state and clock from the survey, and leaves entries and choice at their
 * defaults. They have to be filled from DaemonChoice before teletextPids, probeText or probeJson
 * can show them.
 */
#include "host/receiver/StreamProbe.h"

#include "common/LogSink.h"
#include "core/ExternalFiles.h"
#include "core/PmtReader.h"
#include "core/Settings.h"
#include "core/StreamSelection.h"
#include "host/receiver/ChoiceSettings.h"

#include <cstdio>
#include <set>
#include <sstream>

namespace {

// Puts quotes around the text without escaping it, which suits the sentences for people; JSON
// output goes through jsonString instead.
std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Used by the text account so that an unset language does not leave a gap in the line; probeJson
// writes the empty string as it is.
std::string languageName(const std::string& code)
{
    return code.empty() ? "(none)" : code;
}

// The second pass stands for a match on SecondLanguage, so its sentence also says that Language
// had matched nothing.
std::string languageRule(const ChoiceContext& context, bool secondPass)
{
    if (!secondPass)
        return "matches Language " + context.language;
    return "matches SecondLanguage " + context.secondLanguage + " (none matched Language " + context.language + ")";
}

// Why the daemon passed over each entry and the override file.
std::vector<std::string> whyNone(int serviceId, const std::vector<SubtitleEntryInfo>& entries,
                                 const ChoiceContext& context, bool channelsFile)
{
    // The reasons follow a fixed order: the entries one by one, then the override file, then hints
    // on options that would change the outcome. An entry gets at most one reason, because the type
    // tests come before the language test and end its turn.
    std::vector<std::string> why;
    if (entries.empty())
        why.push_back("the PMT lists no teletext and no DVB subtitle stream");
    // A set, so that two entries in the same language lead to one --language hint.
    std::set<std::string> otherLanguages;
    bool subtitlePageNamed = false;
    const char* language = context.language.c_str();
    const char* language2 = context.secondLanguage.c_str();
    for (const SubtitleEntryInfo& e : entries) {
        const std::string name = e.dvb ? "DVB entry " + quoted(e.language) + " on PID " + hex4(e.pid)
                                       : "teletext entry " + quoted(e.language) + " page " + pageName(e.page)
                                             + " on PID " + hex4(e.pid);
        // Worked out for the entry up front but used only once its type has passed, so an entry of
        // the wrong type is reported for its type and not its language.
        const bool languageOk = languageMatches(e.language.c_str(), language) || languageMatches(e.language.c_str(), language2);
        // Only teletext types 2 and 5 are subtitle pages. An initial page (type 1), for instance,
        // is reported here and never reaches the SubtileType comparison.
        if (!e.dvb && e.type != 2 && e.type != 5) {
            why.push_back(name + ": " + teletextTypeName(e.type) + " (teletext_type " + std::to_string(e.type)
                          + "), not a subtitle page");
            continue;
        }
        // Set before the comparison with SubtileType: a type 5 page counts as a named subtitle
        // page even when the settings ask for type 2, and then the --page hint at the end is not
        // given.
        subtitlePageNamed = subtitlePageNamed || !e.dvb;
        // Brings DVB types onto the teletext scale so that both can be compared with SubtileType:
        // 0x10 becomes 2 (normal) and 0x24 becomes 5 (hard of hearing). The limit 0x1f must stay
        // the same as in dvbTypeName, or the sentence would contradict the test.
        const int kind = e.dvb ? (e.type > 0x1f ? 5 : 2) : e.type;
        if (kind != context.subtitleType) {
            why.push_back(name + ": " + (e.dvb ? dvbTypeName(e.type) : teletextTypeName(e.type))
                          + ", but SubtileType " + std::to_string(context.subtitleType) + " asks for "
                          + (context.subtitleType == 5 ? "subtitles for the hard of hearing" : "normal subtitles"));
            continue;
        }
        if (!languageOk) {
            why.push_back(name + ": language " + e.language + " is not Language " + context.language
                          + (context.secondLanguage.empty() ? "" : " nor SecondLanguage " + context.secondLanguage));
            // Reached only by entries whose type already fits, so the language is the one thing
            // that kept them from being chosen, and naming it with --language is a useful hint.
            otherLanguages.insert(e.language);
        }
    }
    // Three separate cases: the file is switched off, it is absent, or it was read and had no line
    // that applied. The language is mentioned only for search mode 0, since the other modes do not
    // look at it.
    if (context.useExternal == 0) {
        why.push_back("Vrix.channels is not read (UseExternalChannels 0)");
    } else if (!channelsFile) {
        why.push_back("there is no Vrix.channels file");
    } else {
        why.push_back("no line of Vrix.channels is for service " + std::to_string(serviceId)
                      + (context.searchMode == 0 ? " in language " + context.language
                                                       + (context.secondLanguage.empty() ? "" : " or " + context.secondLanguage)
                                                 : ""));
    }
    for (const std::string& other : otherLanguages)
        why.push_back("--language " + other + " would choose the " + other + " entry");
    bool anyTeletext = false;
    for (const SubtitleEntryInfo& e : entries)
        anyTeletext = anyTeletext || !e.dvb;
    // Teletext is present but no entry has type 2 or 5, for example a service that lists just its
    // initial page. No setting can select a page from such entries, so the page has to come from
    // the user.
    if (anyTeletext && !subtitlePageNamed)
        why.push_back("the broadcast names no teletext subtitle page: give it with --page PAGE");
    return why;
}

// Finds the entry behind a choice, to quote its language and type. The page counts for teletext
// only, where one PID can carry several pages; for DVB the first entry on the PID is returned. The
// pointer leads into the caller's vector and is null when nothing fits, as callers must check.
const SubtitleEntryInfo* entryOf(const std::vector<SubtitleEntryInfo>& entries, bool dvb, int pid, int page)
{
    for (const SubtitleEntryInfo& e : entries) {
        if (e.dvb == dvb && e.pid == pid && (dvb || e.page == page))
            return &e;
    }
    return nullptr;
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    // The bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 text, are not
    // negative where char is signed; they would otherwise pass the test for control characters and
    // be escaped.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Two decimals, as in "12.50" for 12.5. probeJson writes the result without quotes, so it has to
// remain a plain number.
std::string secondsText(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", s);
    return text;
}

}  // namespace

// ---- names

std::string hex4(int value)
{
    // Four digits are the minimum, not a limit: 256 gives "0x0100", and a value above 0xffff
    // prints with more digits.
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

std::string teletextTypeName(int type)
{
    // Values outside 1 to 5, including 0, end in the default and are still given a name, so a
    // caller can put any type into a sentence.
    switch (type) {
    case 1: return "initial page";
    case 2: return "subtitles";
    case 3: return "additional information page";
    case 4: return "programme schedule page";
    case 5: return "subtitles for the hearing impaired";
    default: return "reserved type";
    }
}

std::string dvbTypeName(int type)
{
    // The same boundary as in whyNone: 0x1f is still normal, 0x20 is the first value for the hard
    // of hearing.
    return type > 0x1f ? "subtitles for the hard of hearing" : "normal subtitles";
}

// ---- the daemon's choice in this process

namespace {

// The entries of the tables, teletext first, as the daemon records them.
std::vector<SubtitleEntryInfo> entriesOf(const StreamTables& tables)
{
    // Flattens the two tables into one list. Fields that do not apply keep their defaults, so a
    // teletext entry has composition page -1 and a DVB entry has page -1.
    std::vector<SubtitleEntryInfo> out;
    for (int s = 0; s < tables.txtStreamCount; ++s) {
        const TxtStream& stream = tables.txtStreams[s];
        // The second bound keeps the index within kMaxStreamEntries even if entryCount is larger.
        for (int i = 0; i < stream.entryCount && i < kMaxStreamEntries; ++i) {
            const TxtPageEntry& e = stream.entries[i];
            SubtitleEntryInfo info;
            info.pid = stream.pid;
            info.language = e.language;
            info.type = e.type;
            info.page = e.page;
            out.push_back(info);
        }
    }
    for (int s = 0; s < tables.dvbStreamCount; ++s) {
        const DvbStream& stream = tables.dvbStreams[s];
        for (int i = 0; i < stream.entryCount && i < kMaxStreamEntries; ++i) {
            const DvbSubtitleEntry& e = stream.entries[i];
            SubtitleEntryInfo info;
            info.dvb = true;
            info.pid = stream.pid;
            info.language = e.language;
            info.type = e.type;
            info.compositionPage = e.compositionPageId;
            info.ancillaryPage = e.ancillaryPageId;
            out.push_back(info);
        }
    }
    return out;
}

// Why a teletext choice names the stream it does.
void whyTeletext(const StreamChoice& c, int serviceId, const std::vector<SubtitleEntryInfo>& found,
                 const ChoiceContext& context, ServiceChoice& choice)
{
    // The caller has to set choice.language first; it is quoted here and is also the fallback when
    // no entry is found.
    const std::string& language = choice.language;
    // Result 3 means that the page came from Vrix.channels. The other results come from a
    // broadcast entry, with 2 marking a match on SecondLanguage.
    if (c.teletextResult == 3) {
        choice.why.push_back("the Vrix.channels line " + quoted(c.channels.text) + " names page " + pageName(c.page)
                             + " on PID " + hex4(c.pid) + " for service " + std::to_string(serviceId)
                             + (context.searchMode == 0 ? " in language " + language
                                                        : " (any language, ExternalSearchMode "
                                                              + std::to_string(context.searchMode) + ")"));
        choice.why.push_back(context.useExternal == 2
                                 ? "UseExternalChannels 2: the file overrides the broadcast data"
                                 : "UseExternalChannels 1: the file is the fallback, and no broadcast entry matched");
    } else {
        // The lookup can return null, so the sentence falls back on the chosen language and the
        // configured subtitle type.
        const SubtitleEntryInfo* e = entryOf(found, false, c.pid, c.page);
        choice.why.push_back("the teletext entry " + quoted(e ? e->language : language) + " page " + pageName(c.page)
                             + " on PID " + hex4(c.pid) + " ("
                             + teletextTypeName(e ? e->type : context.subtitleType) + ") "
                             + languageRule(context, c.teletextResult == 2));
    }
    // With DVB looked for first, a teletext result implies that the DVB search came up empty,
    // which is worth telling the user.
    if (context.dvbFirst)
        choice.why.push_back("UseDVBFirst 1, but no DVB subtitle entry matched");
}

}  // namespace

// Kept out of the header so that users of DaemonChoice need not include the daemon's Settings.
struct DaemonChoice::State {
    std::string root;
    Settings settings{};
    int fileMode = -1;
};

// Reads the settings file once; a later change to it is not seen by this object, whereas choose
// reads Vrix.channels afresh on each call.
DaemonChoice::DaemonChoice(const std::string& rootPath, bool playback) : state_(std::make_unique<State>())
{
    state_->root = rootPath;
    state_->fileMode = playback ? 2 : -1;
    Settings& settings = state_->settings;
    // The defaults must go in before the file is read over them; in the other order they would
    // overwrite what the file says.
    setDefaultSettings(settings);
    // A local log that takes the messages of the daemon code and is dropped with them, so they do
    // not mix with the account.
    TextLog quiet;
    readSettingsFile(rootPath + kSettingsPath, settings, quiet);
    // context_ is a copy for wording the reasons. The choice itself uses state_->settings, so the
    // two must agree or the reasons would describe other settings than those applied.
    context_.language = settings.confLanguage;
    context_.secondLanguage = settings.confLanguage2;
    context_.subtitleType = settings.confSubtitleType;
    context_.useExternal = settings.confUseExternal;
    context_.searchMode = settings.confExternalSearchMode;
    // Exactly 1 switches DVB first on; any other number in the file counts as off.
    context_.dvbFirst = settings.confDVBFirst == 1;
}

// Defined here and not in the header because unique_ptr needs the complete State to delete it.
DaemonChoice::~DaemonChoice() = default;

std::vector<SubtitleEntryInfo> DaemonChoice::entries(const std::vector<std::uint8_t>& section)
{
    TextLog quiet;
    return entriesOf(walkPmtSection(section.data(), section.size(), quiet));
}

// Runs the chooser on the PMT section and turns its result into a ServiceChoice. The kind stays
// None, with reasons given, both when nothing matched and when teletext was selected but cannot
// start.
ServiceChoice DaemonChoice::choose(int serviceId, const std::vector<std::uint8_t>& section)
{
    TextLog quiet;
    const StreamTables tables = walkPmtSection(section.data(), section.size(), quiet);
    const std::vector<SubtitleEntryInfo> found = entriesOf(tables);
    // An optional, so that whyNone can tell a missing file from one without a fitting line.
    const std::optional<std::string> channels = readChannelsFile(state_->root + kChannelsPath, quiet);
    const StreamChoice c =
        chooseSubtitles(ChoiceInput{tables, state_->settings, channels, state_->fileMode}, serviceId, quiet);

    ServiceChoice choice;
    // When nothing was chosen the language falls back on the configured one, so the field is
    // filled in either case.
    choice.language = c.source != ChoiceSource::None ? c.language : state_->settings.confLanguage;
    if (c.kind == SubtitleKind::Teletext) {
        // A teletext result may still lack a usable page or PID. Returning before kind is set
        // makes the accounts show "nothing" and null, together with these reasons.
        if (!c.startsTeletext()) {
            choice.why.push_back(c.page == -1
                                     ? "the Vrix.channels line for the service gives page 0 and no page was found before it"
                                     : "the Vrix.channels line gives page " + pageName(c.page)
                                           + " but PID 0, and the PMT names no teletext PID");
            choice.why.push_back("the daemon starts no teletext then");
            return choice;
        }
        choice.kind = ServiceChoice::Teletext;
        choice.pid = c.pid;
        choice.page = c.page;
        whyTeletext(c, serviceId, found, context_, choice);
        return choice;
    }
    if (c.kind == SubtitleKind::Dvb) {
        choice.kind = ServiceChoice::Dvb;
        choice.pid = c.pid;
        // The page is passed as -1 because entryOf ignores it for DVB. If no entry is found, type
        // 0 is used below, which reads as normal subtitles.
        const SubtitleEntryInfo* e = entryOf(found, true, c.pid, -1);
        choice.why.push_back("the DVB subtitle entry " + quoted(e ? e->language : choice.language) + " on PID "
                             + hex4(c.pid) + " (" + dvbTypeName(e ? e->type : 0) + ") "
                             + languageRule(context_, c.source == ChoiceSource::SecondLanguage));
        choice.why.push_back(context_.dvbFirst ? "UseDVBFirst 1: DVB subtitles are looked for first"
                                               : "no teletext page was chosen first (UseDVBFirst 0)");
        return choice;
    }
    // Reached when the chooser returned neither teletext nor DVB; whyNone then accounts for each
    // entry and for the override file.
    choice.why = whyNone(serviceId, found, context_, channels.has_value());
    return choice;
}

// ---- the services

std::vector<ServiceProbe> probeServices(const StreamSurvey& survey)
{
    std::vector<ServiceProbe> services;
    std::set<int> seen;
    for (const ProgramEntry& program : survey.programs) {
        // A program number listed twice in the PAT gives one service, with the PMT PID of its
        // first listing.
        if (!seen.insert(program.program_number).second)
            continue;
        ServiceProbe probe;
        probe.serviceId = program.program_number;
        probe.pmtPid = program.program_map_PID;
        // Failures are counted per PID, so services that share a PMT PID all show the same count.
        probe.pmtCrcFailures = survey.crcFailuresOf(program.program_map_PID, kPmtTableId);
        const auto pmt = survey.pmtSections.find(program.program_number);
        probe.pmtValid = pmt != survey.pmtSections.end();
        // Without a PMT the PCR PID is unknown, so the clock fields keep their defaults: not
        // running, 0 seconds.
        if (probe.pmtValid) {
            probe.pcrPid = pmtPcrPid(pmt->second);
            const StreamClock clock = survey.clockFor(probe.pcrPid);
            probe.clockRunning = clock.running;
            // clockFor leaves the PCR PID negative when it had to build the clock from the PTS.
            probe.clockFromPts = clock.running && clock.pcrPid < 0;
            probe.seconds = clock.seconds();
        }
        services.push_back(probe);
    }
    return services;
}

std::map<int, int> teletextPids(const std::vector<ServiceProbe>& services)
{
    std::map<int, int> pids;
    for (const ServiceProbe& s : services) {
        for (const SubtitleEntryInfo& e : s.entries) {
            if (!e.dvb) {
                // Stops at the first teletext entry, so later ones on other PIDs are not
                // considered. A service without teletext gets no element in the map at all.
                pids.emplace(s.serviceId, e.pid);
                break;
            }
        }
    }
    return pids;
}

// ---- the account

std::string probeText(const std::string& stream, const StreamSurvey& survey, const std::vector<ServiceProbe>& services,
                      const ChoiceContext& context)
{
    std::ostringstream out;
    out << stream << ": " << survey.packets << " packets, " << services.size() << " service"
        << (services.size() == 1 ? "" : "s") << " in the PAT\n";
    out << "settings: Language " << languageName(context.language) << ", SecondLanguage "
        << languageName(context.secondLanguage) << ", SubtileType " << context.subtitleType
        << ", UseExternalChannels " << context.useExternal << ", UseDVBFirst " << (context.dvbFirst ? 1 : 0) << "\n";
    for (const ServiceProbe& s : services) {
        out << "\nservice " << s.serviceId << " (" << hex4(s.serviceId) << "): PMT PID " << hex4(s.pmtPid);
        // A service without a usable PMT ends here. The message separates sections that arrived
        // damaged from sections that never arrived.
        if (!s.pmtValid) {
            out << "\n  PMT ignored: ";
            if (s.pmtCrcFailures > 0)
                out << s.pmtCrcFailures << " PMT section" << (s.pmtCrcFailures == 1 ? "" : "s")
                    << " failed the CRC_32 check and no section checked";
            else
                out << "no PMT section of the service in the stream";
            out << "; the service cannot be watched\n";
            continue;
        }
        out << ", PCR PID " << hex4(s.pcrPid);
        // Has to be tested before clockRunning, which is true for a PTS clock as well.
        if (s.clockFromPts)
            out << " (carries no PCR: the clock follows the PTS), " << secondsText(s.seconds) << " s\n";
        else if (s.clockRunning)
            out << ", " << secondsText(s.seconds) << " s\n";
        else
            out << ", no clock (neither PCR nor PTS)\n";
        // Here a good section was found in spite of the failures, so they are reported as ignored
        // and the service goes on.
        if (s.pmtCrcFailures > 0)
            out << "  " << s.pmtCrcFailures << " PMT section" << (s.pmtCrcFailures == 1 ? "" : "s")
                << " failed the CRC_32 check and " << (s.pmtCrcFailures == 1 ? "was" : "were") << " ignored\n";
        if (s.entries.empty())
            out << "  no subtitle streams\n";
        for (const SubtitleEntryInfo& e : s.entries) {
            if (e.dvb) {
                char ids[64];
                std::snprintf(ids, sizeof ids, "composition page %d, ancillary page %d", e.compositionPage,
                              e.ancillaryPage);
                // std::dec must follow the type, because std::hex stays in force on the stream and
                // would turn the later numbers into hexadecimal.
                out << "  DVB subtitles PID " << hex4(e.pid) << ": " << languageName(e.language) << ", "
                    << dvbTypeName(e.type) << " (subtitling_type 0x" << std::hex << e.type << std::dec << "), " << ids
                    << "\n";
            } else {
                out << "  teletext PID " << hex4(e.pid) << ": " << languageName(e.language) << ", page "
                    << pageName(e.page) << ", " << teletextTypeName(e.type) << " (teletext_type " << e.type << ")\n";
            }
        }
        const ServiceChoice& c = s.choice;
        if (c.kind == ServiceChoice::Teletext)
            out << "  chosen: teletext page " << pageName(c.page) << " on PID " << hex4(c.pid) << ", language "
                << c.language << "\n";
        else if (c.kind == ServiceChoice::Dvb)
            out << "  chosen: DVB subtitles on PID " << hex4(c.pid) << ", language " << c.language << "\n";
        else
            out << "  chosen: nothing\n";
        // Reasons for the choice come first, then what keeps the chosen stream from showing.
        for (const std::string& why : c.why)
            out << "    because " << why << "\n";
        for (const std::string& but : c.but)
            out << "    but " << but << "\n";
    }
    return out.str();
}

std::string probeJson(const std::string& stream, const StreamSurvey& survey, const std::vector<ServiceProbe>& services,
                      const ChoiceContext& context)
{
    // Carries the same facts as probeText, with the PIDs in decimal. Strings go through
    // jsonString, since paths and broadcast languages may contain characters that JSON does not
    // allow bare.
    std::ostringstream out;
    out << "{\"stream\": " << jsonString(stream) << ", \"packets\": " << survey.packets << ",\n"
        << " \"settings\": {\"language\": " << jsonString(context.language)
        << ", \"second_language\": " << jsonString(context.secondLanguage)
        << ", \"subtitle_type\": " << context.subtitleType << ", \"use_external_channels\": " << context.useExternal
        << ", \"external_search_mode\": " << context.searchMode << ", \"dvb_first\": " << (context.dvbFirst ? "true" : "false")
        << "},\n \"services\": [";
    for (std::size_t i = 0; i < services.size(); ++i) {
        const ServiceProbe& s = services[i];
        // The separator is written before each element except the first, so no trailing comma can
        // arise and an empty list still gives valid JSON.
        out << (i == 0 ? "\n" : ",\n") << "  {\"service_id\": " << s.serviceId << ", \"pmt_pid\": " << s.pmtPid
            << ", \"pmt_valid\": " << (s.pmtValid ? "true" : "false") << ", \"pmt_crc_failures\": " << s.pmtCrcFailures;
        // With an invalid PMT the object ends after pmt_crc_failures: entries, chosen, why and but
        // are absent, not empty, so a reader has to look at pmt_valid first.
        if (s.pmtValid) {
            out << ", \"pcr_pid\": " << s.pcrPid << ", \"clock\": " << (s.clockRunning ? "true" : "false")
                << ", \"seconds\": " << secondsText(s.seconds) << ",\n   \"entries\": [";
            for (std::size_t j = 0; j < s.entries.size(); ++j) {
                const SubtitleEntryInfo& e = s.entries[j];
                out << (j == 0 ? "" : ", ") << "{\"kind\": " << (e.dvb ? "\"dvb\"" : "\"teletext\"") << ", \"pid\": " << e.pid
                    << ", \"language\": " << jsonString(e.language) << ", \"type\": " << e.type;
                if (e.dvb)
                    out << ", \"composition_page\": " << e.compositionPage << ", \"ancillary_page\": " << e.ancillaryPage;
                else
                    out << ", \"page\": " << jsonString(pageName(e.page));
                out << "}";
            }
            const ServiceChoice& c = s.choice;
            out << "],\n   \"chosen\": ";
            // No choice is written as null, while why still follows and holds the reasons.
            if (c.kind == ServiceChoice::None)
                out << "null";
            else
                out << "{\"kind\": " << (c.kind == ServiceChoice::Dvb ? "\"dvb\"" : "\"teletext\"") << ", \"pid\": " << c.pid
                    << (c.kind == ServiceChoice::Teletext ? ", \"page\": " + jsonString(pageName(c.page)) : "")
                    << ", \"language\": " << jsonString(c.language) << "}";
            out << ", \"why\": [";
            for (std::size_t j = 0; j < c.why.size(); ++j)
                out << (j == 0 ? "" : ", ") << jsonString(c.why[j]);
            out << "], \"but\": [";
            for (std::size_t j = 0; j < c.but.size(); ++j)
                out << (j == 0 ? "" : ", ") << jsonString(c.but[j]);
            out << "]";
        }
        out << "}";
    }
    out << "\n ]}\n";
    return out.str();
}
