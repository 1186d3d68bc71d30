#include "display/Skin.h"

#include "platform/RootPath.h"

#include <cstdlib>
#include <cstring>

namespace {

// The skin files are read as Latin-1, whatever they declare.
constexpr const char* kSkinEncoding = "ISO-8859-1";

bool named(const XMLElement* e, const char* name)
{
    return std::strcmp(e->getName(), name) == 0;
}

}  // namespace

// ---- documents

int Skin::load(const char* path)
{
    if (path == nullptr)
        return -1;
    std::FILE* f = openRegularFile(rootPath(path));
    if (f == nullptr)
        return -1;
    auto document = std::make_unique<XMLTreeParser>(kSkinEncoding);
    const bool parsed = document->parseFile(f);
    std::fclose(f);
    if (!parsed || document->documentElement() == nullptr)
        return -1;
    const bool isSkin = named(document->documentElement(), "eskin");
    documents_.push_back(std::move(document));
    return isSkin ? 0 : -1;
}

// ---- colours

bool Skin::resolveColor(const char* text, SkinColour& out) const
{
    if (text == nullptr)
        return false;
    if (text[0] == '#') {
        char* end = nullptr;
        const unsigned long long parsed = std::strtoull(text + 1, &end, 16);
        if (end == text + 1)
            return false;
        // TTRRGGBB: transparency in the top byte, 0 opaque.
        const auto v = static_cast<std::uint32_t>(parsed);
        out.transp = static_cast<int>(v >> 24);
        out.red = static_cast<int>((v >> 16) & 0xFF);
        out.green = static_cast<int>((v >> 8) & 0xFF);
        out.blue = static_cast<int>(v & 0xFF);
        return true;
    }
    for (const NamedColour& c : colours_) {
        if (c.name == text) {
            out = c.colour;
            return true;
        }
    }
    return false;
}

void Skin::parseColors()
{
    colours_.clear();
    palette_.fill(SkinColour {});
    slotUsed_.fill(false);
    freeSlots_ = kSlots;
    for (const auto& document : documents_) {
        const XMLElement* root = document->documentElement();
        if (root == nullptr)
            continue;
        for (const XMLElement* e = root->firstChild(); e != nullptr; e = e->nextSibling())
            if (named(e, "colors"))
                parseColorsElement(*e);
    }
}

// The colours of one "colors" element are defined first, in order, and then
// given slots, in the same order.
void Skin::parseColorsElement(const XMLElement& colors)
{
    const std::size_t firstNew = colours_.size();
    for (const XMLElement* e = colors.firstChild(); e != nullptr; e = e->nextSibling()) {
        if (!named(e, "color"))
            continue;
        const char* name = e->getAttributeValue("name");
        const char* colour = e->getAttributeValue("color");
        const char* end = e->getAttributeValue("end");
        const char* size = e->getAttributeValue("size");
        if (name == nullptr || colour == nullptr)
            continue;
        long n = size != nullptr ? std::strtol(size, nullptr, 10) : 0;
        if (n == 0)
            n = 1;
        // A negative size names no slots at all: the entry is left out.
        if (n < 0)
            continue;
        if (n > 1 && end == nullptr)
            continue;
        NamedColour entry;
        entry.name = name;
        if (!resolveColor(colour, entry.colour))
            continue;
        if (end != nullptr && !resolveColor(end, entry.end))
            continue;
        // More slots than the map has can never be given; keep the count
        // within int.
        entry.size = n > kSlots ? kSlots + 1 : static_cast<int>(n);
        colours_.push_back(std::move(entry));
    }
    for (std::size_t i = firstNew; i < colours_.size(); ++i)
        giveSlots(colours_[i]);
}

// The first aligned block of n free slots (starts 0, n, 2n, ...); a gradient
// runs from the colour to the end colour across it.
void Skin::giveSlots(NamedColour& entry)
{
    const int n = entry.size;
    if (n < 1 || n > freeSlots_)
        return;
    for (int s = 0; s + n <= kSlots; s += n) {
        bool free = true;
        for (int k = 0; k < n && free; ++k)
            free = !slotUsed_[s + k];
        if (!free)
            continue;
        entry.firstSlot = s;
        for (int k = 0; k < n; ++k)
            slotUsed_[s + k] = true;
        freeSlots_ -= n;
        palette_[s] = entry.colour;
        for (int k = 1; k < n; ++k) {
            const SkinColour& c0 = entry.colour;
            const SkinColour& c1 = entry.end;
            SkinColour& slot = palette_[s + k];
            slot.blue = c0.blue + ((c1.blue - c0.blue) * k) / (n - 1);
            slot.green = c0.green + ((c1.green - c0.green) * k) / (n - 1);
            slot.red = c0.red + ((c1.red - c0.red) * k) / (n - 1);
            slot.transp = c0.transp + ((c1.transp - c0.transp) * k) / (n - 1);
        }
        return;
    }
}
