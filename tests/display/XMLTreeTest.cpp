// The XML tree built by expat's callbacks.

#include "display/XMLTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Parses text in one final chunk; null when the document is in error.
std::unique_ptr<XMLTreeParser> parse(const std::string& text, XML_Error* error = nullptr)
{
    // Expat puts the encoding named here above the one in the document's own declaration, so every
    // byte of the text is read as Latin-1.
    auto parser = std::make_unique<XMLTreeParser>("ISO-8859-1");
    const int ok = parser->Parse(text.data(), static_cast<int>(text.size()), true);
    // The code is read before the return, because a failed parse destroys the parser there and the
    // caller gets only null.
    if (error != nullptr)
        *error = parser->errorCode();
    return ok ? std::move(parser) : nullptr;
}

// Feeds text as a file, through the 2048-byte chunk reader.
std::unique_ptr<XMLTreeParser> parseAsFile(const std::string& text, XML_Error* error = nullptr)
{
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    // The write leaves the position at the end of the file; without the rewind the parser would
    // find nothing to read.
    std::rewind(f);
    auto parser = std::make_unique<XMLTreeParser>("ISO-8859-1");
    const bool ok = parser->parseFile(f);
    std::fclose(f);
    if (error != nullptr)
        *error = parser->errorCode();
    return ok ? std::move(parser) : nullptr;
}

TEST(XMLTree, TextAroundAChildBelongsToTheParentAndTheChildKnowsItsOffset)
{
    const auto p = parse("<a>x<b/>y</a>");
    ASSERT_NE(p, nullptr);
    const XMLElement* a = p->documentElement();
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->getName(), "a");
    EXPECT_STREQ(a->data(), "xy");
    EXPECT_EQ(a->dataLength(), 2);
    const XMLElement* b = a->firstChild();
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->getName(), "b");
    // The offset counts the bytes of the parent's text seen before the child opened: only x, so 1.
    EXPECT_EQ(b->offsetInParent(), 1u);
    EXPECT_EQ(b->parent(), a);
    EXPECT_EQ(b->nextSibling(), nullptr);
    // An element without text still hands out an empty string, not null.
    EXPECT_EQ(b->dataLength(), 0);
    EXPECT_STREQ(b->data(), "");
}

TEST(XMLTree, ChildrenAreKeptInDocumentOrder)
{
    const auto p = parse("<r><c1/><c2><g/></c2>text<c3/></r>");
    ASSERT_NE(p, nullptr);
    std::string names;
    // The walk follows siblings only, so g, a child of c2, must not turn up among the names.
    for (const XMLElement* e = p->documentElement()->firstChild(); e != nullptr; e = e->nextSibling())
        names += std::string(e->getName()) + " ";
    EXPECT_EQ(names, "c1 c2 c3 ");
    const XMLElement* c3 = p->documentElement()->firstChild()->nextSibling()->nextSibling();
    // Only the parent's own text counts towards the offset: the four bytes of "text", and nothing
    // for the markup of c1 and c2.
    EXPECT_EQ(c3->offsetInParent(), 4u);
    EXPECT_STREQ(p->documentElement()->firstChild()->nextSibling()->firstChild()->getName(), "g");
}

TEST(XMLTree, AttributeNamesMatchWithoutRegardToCase)
{
    // Expat itself refuses two attributes of exactly the same name, so the pair has to differ in
    // case to reach the tree.
    const auto p = parse("<e Name=\"first\" name=\"second\" color=\"#ff\" other=\"o\"/>");
    ASSERT_NE(p, nullptr);
    const XMLElement* e = p->documentElement();
    // The second name found the first by the case-free match.
    ASSERT_EQ(e->attributes().size(), 3u);
    // The later attribute replaces the value but leaves the entry's place and its first spelling
    // alone.
    EXPECT_EQ(e->attributes()[0].name, "Name");
    EXPECT_STREQ(e->getAttributeValue("name"), "second");
    EXPECT_STREQ(e->getAttributeValue("COLOR"), "#ff");
    EXPECT_EQ(e->getAttributeValue("missing"), nullptr);
    EXPECT_EQ(e->getAttribute(nullptr), nullptr);
}

TEST(XMLTree, NameMatchingModes)
{
    XMLElement e(nullptr, "e");
    e.setAttribute("Size", "1");
    struct Case {
        int mode;
        const char* name;
        bool found;
    };
    // Modes 0 and 1 find the stored Size under either spelling tried; 2 and -1 find nothing, not
    // even the exact name.
    const Case cases[] = {{0, "Size", true}, {0, "SIZE", true}, {1, "size", true},
                          {1, "Size", true}, {2, "Size", false}, {-1, "Size", false}};
    for (const Case& c : cases) {
        e.setNameMatchingMode(c.mode);
        EXPECT_EQ(e.getAttribute(c.name) != nullptr, c.found) << c.mode << " " << c.name;
    }
    // The last case left e in mode -1, and the child takes that over when it is constructed.
    XMLElement child(&e, "c");
    EXPECT_EQ(child.nameMatchingMode(), -1);  // copied from the parent
    // The mode must be a matching one again before size is set, so that it replaces Size. With end
    // added that makes two entries, not three.
    e.setNameMatchingMode(0);
    e.setAttribute("size", "2");
    EXPECT_STREQ(e.getAttributeValue("Size"), "2");
    e.setAttribute("end", "3");
    EXPECT_EQ(e.attributes().size(), 2u);
}

TEST(XMLTree, TextSplitIntoManyChunksEndsUpAsOneZeroTerminatedBlock)
{
    // Entities, a CDATA section, line ends and chunk borders all make expat
    // deliver the text in pieces.
    std::string text = "<t>one &amp; two<![CDATA[ <three> ]]>\nfour";
    for (int i = 0; i < 300; ++i)
        text += " filler";
    text += "</t>";
    auto parser = std::make_unique<XMLTreeParser>("ISO-8859-1");
    // Steps of 7 bytes also cut through markup: one piece ends in "<![CD" and the next starts with
    // "ATA[", so the parser has to carry unfinished tokens from call to call.
    for (std::size_t at = 0; at < text.size(); at += 7) {
        const std::string piece = text.substr(at, 7);
        ASSERT_EQ(parser->Parse(piece.data(), static_cast<int>(piece.size()), false), 1);
    }
    // Every piece so far was passed as not final; this empty call tells expat that the document is
    // complete.
    ASSERT_EQ(parser->Parse("", 0, true), 1);
    const XMLElement* t = parser->documentElement();
    std::string expected = "one & two <three> \nfour";
    for (int i = 0; i < 300; ++i)
        expected += " filler";
    EXPECT_EQ(std::string(t->data()), expected);
    EXPECT_EQ(t->dataLength(), static_cast<int>(expected.size()));
    EXPECT_EQ(t->data()[t->dataLength()], '\0');
}

TEST(XMLTree, LatinOneInputReachesTheTreeAsUtf8)
{
    // Neither byte is valid UTF-8 where it stands, so the parse succeeds only if the declaration
    // is overruled. Each becomes two bytes in the tree: E9 turns into C3 A9.
    const auto p = parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?><e v=\"\xE9\">\xFC</e>");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->documentElement()->getAttributeValue("v"), "\xC3\xA9");
    EXPECT_STREQ(p->documentElement()->data(), "\xC3\xBC");
}

TEST(XMLTree, FilesAreFedInChunksOf2048WithAFinalChunk)
{
    // Exactly 2048 bytes: one full chunk, then an empty final one.
    std::string exact = "<e>";
    // The 8 bytes are the tags, 3 and 4, and the line end after the root, which is not part of its
    // text.
    exact += std::string(2048 - 8, 'z');
    exact += "</e>\n";
    ASSERT_EQ(exact.size(), 2048u);
    const auto p = parseAsFile(exact);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->documentElement()->dataLength(), 2048 - 8);
    // Several chunks and a short last one.
    std::string longer = "<e>" + std::string(5000, 'q') + "</e>";
    // With its tags this is 5007 bytes: two chunks of 2048 and a last one of 911.
    const auto q = parseAsFile(longer);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->documentElement()->dataLength(), 5000);
}

TEST(XMLTree, BrokenDocumentsAreReportedAsErrors)
{
    struct Case {
        const char* text;
        XML_Error error;
    };
    // Expat reports an element left open at the end of input with the same code as an empty
    // document.
    const Case cases[] = {
        {"", XML_ERROR_NO_ELEMENTS},
        {"<a><b></a>", XML_ERROR_TAG_MISMATCH},
        {"<a>", XML_ERROR_NO_ELEMENTS},
        {"<a/><b/>", XML_ERROR_JUNK_AFTER_DOC_ELEMENT},
    };
    for (const Case& c : cases) {
        XML_Error error = XML_ERROR_NONE;
        EXPECT_EQ(parseAsFile(c.text, &error), nullptr) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // The helpers drop a failed parser, so this one is driven directly to look at its message and
    // line number afterwards.
    auto parser = std::make_unique<XMLTreeParser>("ISO-8859-1");
    EXPECT_EQ(parser->Parse("", 0, true), 0);
    EXPECT_STREQ(parser->errorString(), "no element found");
    EXPECT_EQ(parser->currentLineNumber(), 1u);
}

TEST(XMLTree, DeepOrHugeDocumentsAreRejectedWithinBounds)
{
    struct Case {
        std::string text;
        bool accepted;
    };
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += "<n>";
        for (int i = 0; i < depth; ++i)
            s += "</n>";
        return s;
    };
    // The numbered names are all different, so neither expat's duplicate check nor the case-free
    // match lowers the count: 2 gives a0 and a1.
    auto attributes = [](int count) {
        std::string s = "<e";
        for (int i = 0; i < count; ++i)
            s += " a" + std::to_string(i) + "=\"v\"";
        return s + "/>";
    };
    // The depth and attribute limits are inclusive: a document exactly at the limit passes and one
    // more is refused.
    const Case cases[] = {
        {nested(XMLTreeParser::kMaxDepth), true},
        {nested(XMLTreeParser::kMaxDepth + 1), false},
        {nested(100000), false},
        {attributes(XMLTreeParser::kMaxAttributes), true},
        {attributes(XMLTreeParser::kMaxAttributes + 1), false},
        {"<e>" + std::string(XMLTreeParser::kMaxTreeBytes + 10, 'x') + "</e>", false},
    };
    for (const Case& c : cases) {
        XML_Error error = XML_ERROR_NONE;
        const auto p = parseAsFile(c.text, &error);
        EXPECT_EQ(p != nullptr, c.accepted) << c.text.substr(0, 40) << "... (" << c.text.size() << " bytes)";
        // Expat gives this code when a handler stops the parse, which tells a limit that was hit
        // from a malformed document.
        if (!c.accepted) {
            EXPECT_EQ(error, XML_ERROR_ABORTED);
        }
    }
}

TEST(XMLTree, EntityExpansionCountsAgainstTheBudget)
{
    // Each level multiplies by ten: far more text than the budget allows.
    std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e0 \"0123456789abcdef\">";
    // The loop ends at e8, which stands for 16 bytes times ten to the eighth, 1.6 billion bytes,
    // from a document of well under a thousand.
    for (int i = 1; i < 9; ++i)
        doc += "<!ENTITY e" + std::to_string(i) + " \"" +
               [&] {
                   std::string r;
                   for (int k = 0; k < 10; ++k)
                       r += "&e" + std::to_string(i - 1) + ";";
                   return r;
               }() +
               "\">";
    doc += "]><d>&e8;</d>";
    // Only the refusal is checked, since expat can have an amplification limit of its own that
    // reports a different code.
    EXPECT_EQ(parseAsFile(doc), nullptr);
}

}  // namespace
