// The XML tree builder on any document, fed whole, in chunks of a size that
// the input chooses (1 to 2048 bytes) and through the file reader: no input
// may read or write out of bounds, and whether a document is accepted, and
// the tree it gives, never depend on how it was cut into chunks.

#include "display/XMLTree.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The tree as text: names, attributes, character data and offsets, in
// document order.
void describe(const XMLElement* e, std::string& out)
{
    out += '<';
    out += e->getName();
    for (const XMLElementAttribute& a : e->attributes())
        out += ' ' + a.name + "=\"" + a.value + '"';
    out += '>';
    out += std::to_string(e->offsetInParent()) + ':' + std::to_string(e->dataLength()) + ':';
    out.append(e->data(), static_cast<std::size_t>(e->dataLength()));
    if (e->data()[e->dataLength()] != '\0')
        std::abort();
    for (const XMLElement* c = e->firstChild(); c != nullptr; c = c->nextSibling()) {
        if (c->parent() != e)
            std::abort();
        describe(c, out);
    }
    out += "</>";
}

// "accepted" plus the tree, or "rejected".
std::string result(const XMLTreeParser& parser, bool accepted)
{
    if (!accepted)
        return "rejected";
    std::string out = "accepted";
    if (const XMLElement* root = parser.documentElement())
        describe(root, out);
    return out;
}

std::string parseInChunks(const char* bytes, std::size_t size, std::size_t chunk)
{
    XMLTreeParser parser("ISO-8859-1");
    std::size_t at = 0;
    bool accepted = true;
    do {
        const std::size_t n = size - at < chunk ? size - at : chunk;
        accepted = parser.Parse(bytes + at, static_cast<int>(n), at + n == size) != 0;
        at += n;
    } while (accepted && at < size);
    return result(parser, accepted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return -1;
    const std::size_t chunk = 1 + ((data[0] << 8 | data[1]) % 2048);
    const char* document = reinterpret_cast<const char*>(data + 2);
    const std::size_t length = size - 2;

    const std::string whole = parseInChunks(document, length, length > 0 ? length : 1);
    if (parseInChunks(document, length, chunk) != whole)
        std::abort();

    // As a skin file is read: through stdio, 2048 bytes at a time.
    std::string copy(document, length);
    std::FILE* file = fmemopen(copy.data(), copy.size() > 0 ? copy.size() : 1, "r");
    if (file == nullptr)
        return 0;
    if (copy.empty())
        std::fgetc(file);  // an empty stream
    XMLTreeParser parser("ISO-8859-1");
    const bool accepted = parser.parseFile(file);
    std::fclose(file);
    if (!copy.empty() && result(parser, accepted) != whole)
        std::abort();
    return 0;
}
