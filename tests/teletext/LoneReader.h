#pragma once
// A teletext reader of its own, on a presentation without a screen, for the
// tests that feed it by hand (its filter is never started).

#include "teletext/TeletextReader.h"

namespace tt {

struct LoneReader {
    Settings settings{};
    TeletextPresentation presentation{settings, [] { return false; }};
    TeletextReader reader{presentation, {}};
};

}  // namespace tt
