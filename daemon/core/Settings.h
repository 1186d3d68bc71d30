#pragma once
// The daemon's settings, one field per key of /var/tuxbox/config/Vrix/Vrix.conf.

#include "common/Settings.h"

#include <cstddef>
#include <string>
#include <vector>

class LogSink;

// The settings of the process: the one place they are read into.
extern Settings settings;

constexpr const char* kSettingsPath = "/var/tuxbox/config/Vrix/Vrix.conf";
// The configurator writes about 3 KB; what lies beyond this is not read.
constexpr std::size_t kSettingsMaxBytes = 64 * 1024;

// Every field to its built-in default: of the process's settings, of a
// settings record.
void setDefaultSettings();
void setDefaultSettings(Settings& into);

// Reads the settings file over the current values: 0 after reading it, -1
// when it could not be opened or is not a regular file (the values stay as
// they were). Only its first kSettingsMaxBytes are read.
int LoadConfigs();

// Reads the settings file at a resolved path over the values of a record,
// its lines to log: as LoadConfigs.
int readSettingsFile(const std::string& resolvedPath, Settings& into, LogSink& log);

// Reads one line of the settings file into the settings (exposed for tests):
// true when it set a value. A line's key is the longest key it begins with;
// a line whose value does not convert sets nothing. The value line goes to
// log (the first form: to standard error).
bool applySettingsLine(const char* line);
bool applySettingsLine(Settings& into, const char* line, LogSink& log);

// The keys of the settings file, in the order of the settings record.
std::vector<std::string> settingsKeys();
