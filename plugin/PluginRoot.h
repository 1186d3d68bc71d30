#pragma once
// Every absolute path the configurator opens, creates, lists or removes goes
// through vRootPath(): below $VRIX_ROOT when that is set and not empty, as it
// stands otherwise (on the receiver).

#include <string>

std::string vRootPath(const char* path);
