/*
 * Parses the arguments of the probe command, works out which subtitle stream the daemon would
 * choose for each service, and prints the account. runProbe surveys the stream, checks the user's
 * files and calls probeChoices, which lays the settings out in a temporary root and asks a
 * DaemonChoice working there. The result is then narrowed to the service asked for, and the exit
 * status follows from the choices left. Failures travel back as text in an error string, which
 * runProbe puts on the console.
 */
#include "host/receiver/ProbeCommand.h"

#include "dvbsub/SubtitleDecoder.h"

#include "host/receiver/CommandOptions.h"
#include "host/receiver/Console.h"
#include "host/receiver/HostRoot.h"
#include "host/receiver/PlayOptions.h"

#include <cstdio>

const char kProbeUsage[] =
    "usage: vrix-receiver probe STREAM.ts [--service SID] [--conf FILE] [--channels FILE]\n"
    "           [--language L] [--second-language L] [--page PAGE] [--font PATH] [--playback] [--json]\n";

// The %s makes this a format string, so a literal percent sign added to the text must be doubled.
const char kProbeHelp[] =
    "Lists every service of a transport stream (PAT and PMTs, CRC-checked), its PCR PID and\n"
    "duration, its teletext and DVB subtitle entries, and which subtitle stream the daemon\n"
    "would choose under the given settings and override files, and why.\n"
    "\n"
    "  --service SID         only this service (decimal or 0x hex)\n"
    "  --conf FILE           the settings file (Vrix.conf) to choose with; default: built-in settings\n"
    "  --channels FILE       the override file Vrix.channels\n"
    "%s"
    "  --playback            choose as while a recording is played back\n"
    "  --json                the account as JSON on standard output\n"
    "  -h, --help            this help\n"
    "\n"
    "Exit status: 0 a subtitle stream is chosen for every service listed, 3 not for some,\n"
    "1 the stream or a file cannot be read, 2 a bad command line.\n"
    "\n"
    "Example:\n"
    "  vrix-receiver probe recording.ts --language dan --page 395\n";

bool parseProbeOptions(const std::vector<std::string>& args, ProbeOptions& options, std::string& error)
{
    // Starting from the defaults keeps values of an earlier parse from leaking into this one.
    options = ProbeOptions{};
    std::vector<CommandOption> given;
    if (!splitCommandLine(args, {"--json", "--playback"},
                          {"--service", "--conf", "--channels", "--language", "--second-language", "--page", "--font"},
                          options.stream, given, error))
        return false;
    for (const CommandOption& option : given) {
        const std::string& name = option.name;
        const std::string& value = option.value;
        if (name == "--json" || name == "--playback") {
            (name == "--json" ? options.json : options.playback) = true;
            continue;
        }
        bool ok = true;
        // The empty branch is meant: a choice option has been dealt with by the call itself, and a
        // bad value comes back through ok to the common check below.
        if (parseChoiceOption(name, value, options.choice, ok)) {
        } else if (name == "--service") {
            ok = parseServiceId(value, options.service);
        } else if (name == "--conf") {
            options.conf = value;
            // An empty file name is refused here because runProbe takes an empty string to mean
            // that the option was not given.
            ok = !value.empty();
        } else if (name == "--channels") {
            options.channels = value;
            ok = !value.empty();
        } else {
            error = "unknown option " + name;
            return false;
        }
        if (!ok) {
            error = "bad value for " + name + ": \"" + value + "\"";
            return false;
        }
    }
    return true;
}

bool probeChoices(const StreamSurvey& survey, const std::string& conf, const std::string& channels,
                  const ChoiceSettings& choice, bool playback, std::vector<ServiceProbe>& services,
                  ChoiceContext& context, std::string& error)
{
    services = probeServices(survey);
    // The root is held until the function returns, since the daemon's choice works on its path
    // throughout.
    std::unique_ptr<HostRoot> root = HostRoot::open("", error);
    if (!root || !installChoiceSettings(*root, conf, choice, 0, error))
        return false;
    DaemonChoice daemon(root->path(), playback);
    context = daemon.context();
    // The order of the steps matters. The entries of all services are gathered first, because the
    // override lines are written from the teletext PIDs of the services; the override file must
    // then be in place before the second loop asks for a choice.
    for (ServiceProbe& s : services) {
        if (s.pmtValid)
            s.entries = daemon.entries(survey.pmtSections.at(s.serviceId));
    }
    if (!installChannels(*root, channels, choice, teletextPids(services), context.language, error))
        return false;
    for (ServiceProbe& s : services) {
        // Without a valid PMT there may be no section to look up, and at() would throw.
        if (!s.pmtValid)
            continue;
        s.choice = daemon.choose(s.serviceId, survey.pmtSections.at(s.serviceId));
        // The reason is added just when the page asked for is the page chosen; a negative page
        // means none was asked for.
        if (choice.page >= 0 && s.choice.kind == ServiceChoice::Teletext && s.choice.page == choice.page)
            s.choice.why.push_back("the line was written for --page " + pageName(choice.page));
        if (s.choice.kind == ServiceChoice::Dvb) {
            // An empty size means nothing is too large. Otherwise the choice stands and only gains
            // a reservation, so such a service still counts as having a subtitle stream in the
            // exit status.
            const std::string size = survey.tooLargeDisplay(s.choice.pid);
            if (!size.empty())
                s.choice.but.push_back("its display definition is " + size + " pixels, larger than the "
                                       + std::to_string(kDisplayWidth) + "x" + std::to_string(kDisplayHeight)
                                       + " screen: the daemon shows none of these subtitles");
        }
    }
    return true;
}

int runProbe(const ProbeOptions& options)
{
    std::string error;
    StreamSurvey survey;
    if (!surveyStream(options.stream, survey, error)) {
        consoleMessage(error);
        return 1;
    }
    // Files not given are skipped, and the first bad one ends the chain, so error holds the
    // message about that file.
    if ((!options.conf.empty() && !checkUserFile(options.conf, error))
        || (!options.channels.empty() && !checkUserFile(options.channels, error))
        || (!options.choice.font.empty() && !checkUserFile(options.choice.font, error))) {
        consoleMessage(error);
        return 1;
    }
    std::vector<ServiceProbe> services;
    ChoiceContext context;
    if (!probeChoices(survey, options.conf, options.channels, options.choice, options.playback, services, context,
                      error)) {
        consoleMessage(error);
        return 1;
    }
    // Narrowing comes after the choices are made, so the message for an unknown id can list the
    // others: asking for 7 where 1 and 2 exist ends in "its services: 1, 2".
    if (options.service >= 0) {
        std::vector<ServiceProbe> one;
        for (const ServiceProbe& s : services) {
            if (s.serviceId == options.service)
                one.push_back(s);
        }
        if (one.empty()) {
            std::string names;
            for (const ServiceProbe& s : services)
                names += (names.empty() ? "" : ", ") + std::to_string(s.serviceId);
            consoleMessage(options.stream + ": no service " + std::to_string(options.service)
                           + " in the PAT; its services: " + names);
            return 1;
        }
        services = one;
    }
    const std::string account = options.json ? probeJson(options.stream, survey, services, context)
                                             : probeText(options.stream, survey, services, context);
    std::fputs(account.c_str(), stdout);
    // The account has been printed by now, whatever the status. One service without a choice is
    // enough for status 3, but after --service only that service is left to decide it.
    for (const ServiceProbe& s : services) {
        if (s.choice.kind == ServiceChoice::None)
            return kNoSubtitleStatus;
    }
    return 0;
}
