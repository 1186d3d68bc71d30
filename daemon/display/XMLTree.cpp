/*
 * Builds an in-memory tree from XML that expat parses chunk by chunk. Parse hands bytes to expat,
 * which calls startElement, characterData and endElement back on the same object. current_ marks
 * the element that receives new children and text, while root_ owns the whole tree. Once
 * overLimit_ is set, the callbacks add nothing more and Parse keeps returning 0. After a failed
 * parse, documentElement may still return a partial tree.
 */
#include "display/XMLTree.h"

#include <strings.h>

// ---- elements

XMLElement::XMLElement(XMLElement* parent, const char* name)
    : parent_(parent), name_(name != nullptr ? name : ""), mode_(parent != nullptr ? parent->mode_ : 0)
{
}

const XMLElementAttribute* XMLElement::getAttribute(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (const XMLElementAttribute& a : attributes_) {
        if (a.name.empty())
            continue;
        switch (mode_) {
        case 0:
            if (a.name == name || ::strcasecmp(a.name.c_str(), name) == 0)
                return &a;
            break;
        case 1:
            if (::strcasecmp(a.name.c_str(), name) == 0)
                return &a;
            break;
        // Any other mode finds nothing, so setAttribute then appends even when the name is already
        // present.
        default:
            return nullptr;
        }
    }
    return nullptr;
}

const char* XMLElement::getAttributeValue(const char* name) const
{
    const XMLElementAttribute* a = getAttribute(name);
    return a != nullptr ? a->value.c_str() : nullptr;
}

void XMLElement::setAttribute(const char* name, const char* value)
{
    const std::string text = value != nullptr ? value : "";
    if (const XMLElementAttribute* found = getAttribute(name)) {
        const_cast<XMLElementAttribute*>(found)->value = text;
        return;
    }
    // Growing the vector may move its strings, so pointers from earlier lookups must not be kept
    // across this. A null name is stored empty, which getAttribute skips.
    attributes_.push_back({name != nullptr ? name : "", text});
}

void XMLElement::addChild(std::unique_ptr<XMLElement> child)
{
    if (child == nullptr)
        return;
    child->nextSibling_ = nullptr;
    // Link the old last child before the push, while back() still names it. parent_ is not touched
    // here; it was fixed when the child was constructed.
    if (!children_.empty())
        children_.back()->nextSibling_ = child.get();
    children_.push_back(std::move(child));
}

void XMLElement::appendData(const char* bytes, int count)
{
    if (bytes == nullptr || count <= 0)
        return;
    data_.append(bytes, static_cast<std::size_t>(count));
}

// ---- parser

XMLTreeParser::XMLTreeParser(const char* encoding)
    : parser_(XML_ParserCreate(encoding))
{
    if (parser_ == nullptr)
        return;
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XMLTreeParser::startElement, &XMLTreeParser::endElement);
    XML_SetCharacterDataHandler(parser_, &XMLTreeParser::characterData);
}

XMLTreeParser::~XMLTreeParser()
{
    root_.reset();
    if (parser_ != nullptr)
        XML_ParserFree(parser_);
}

int XMLTreeParser::Parse(const char* bytes, int count, bool isFinal)
{
    if (parser_ == nullptr || overLimit_)
        return 0;
    return XML_Parse(parser_, bytes, count, isFinal ? 1 : 0) == XML_STATUS_ERROR ? 0 : 1;
}

bool XMLTreeParser::parseFile(std::FILE* file)
{
    if (file == nullptr)
        return false;
    char chunk[2048];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        // A short read marks the end: a 4096-byte file gives two full chunks, then an empty final
        // one.
        const bool isFinal = got < sizeof chunk;
        if (Parse(chunk, static_cast<int>(got), isFinal) == 0)
            return false;
        if (isFinal)
            return true;
    }
}

XML_Error XMLTreeParser::errorCode() const
{
    if (parser_ == nullptr)
        return XML_ERROR_NO_MEMORY;
    // After a limit stops the parse this is XML_ERROR_ABORTED, whichever limit it was.
    return XML_GetErrorCode(parser_);
}

const char* XMLTreeParser::errorString() const
{
    return XML_ErrorString(errorCode());
}

unsigned long XMLTreeParser::currentLineNumber() const
{
    return parser_ != nullptr ? static_cast<unsigned long>(XML_GetCurrentLineNumber(parser_)) : 0;
}

// ---- tree building (expat callbacks)

// Counts bytes against the document's budget; past it the parse is stopped
// and the document is in error.
bool XMLTreeParser::charge(std::size_t bytes)
{
    if (overLimit_)
        return false;
    // Subtracting cannot wrap, because treeBytes_ never exceeds the limit, whereas adding bytes
    // first could.
    if (bytes > kMaxTreeBytes - treeBytes_) {
        overLimit_ = true;
        XML_StopParser(parser_, XML_FALSE);
        return false;
    }
    treeBytes_ += bytes;
    return true;
}

void XMLCALL XMLTreeParser::startElement(void* userData, const XML_Char* name, const XML_Char** atts)
{
    auto* self = static_cast<XMLTreeParser*>(userData);
    // Expat may still deliver some callbacks after XML_StopParser, so the flag is tested again
    // here.
    if (self->overLimit_)
        return;
    // The root arrives at depth 0, so 256 nested levels pass and the 257th stops the parse.
    if (self->depth_ >= kMaxDepth) {
        self->overLimit_ = true;
        XML_StopParser(self->parser_, XML_FALSE);
        return;
    }
    std::size_t cost = sizeof(XMLElement) + std::char_traits<char>::length(name);
    int attributes = 0;
    for (int i = 0; atts != nullptr && atts[i] != nullptr && atts[i + 1] != nullptr; i += 2, ++attributes)
        cost += sizeof(XMLElementAttribute) + std::char_traits<char>::length(atts[i]) +
                std::char_traits<char>::length(atts[i + 1]);
    if (attributes > kMaxAttributes) {
        self->overLimit_ = true;
        XML_StopParser(self->parser_, XML_FALSE);
        return;
    }
    if (!self->charge(cost))
        return;

    auto element = std::make_unique<XMLElement>(self->current_, name);
    // Names that differ only in case merge in mode 0: ID="1" id="2" leaves one attribute, ID, with
    // value 2.
    for (int i = 0; atts != nullptr && atts[i] != nullptr && atts[i + 1] != nullptr; i += 2)
        element->setAttribute(atts[i], atts[i + 1]);
    XMLElement* made = element.get();
    if (self->current_ != nullptr) {
        // Counts the parent's text bytes so far: in <p>ab<i>c</i>d</p>, i gets offset 2 and p ends
        // with the text abd.
        element->setOffsetInParent(static_cast<unsigned>(self->current_->dataLength()));
        self->current_->addChild(std::move(element));
    } else {
        self->root_ = std::move(element);
    }
    self->current_ = made;
    ++self->depth_;
}

void XMLCALL XMLTreeParser::endElement(void* userData, const XML_Char*)
{
    auto* self = static_cast<XMLTreeParser*>(userData);
    if (self->overLimit_ || self->current_ == nullptr)
        return;
    --self->depth_;
    // The root has no parent, so current_ stays on it after its end tag.
    if (self->current_->parent() != nullptr)
        self->current_ = self->current_->parent();
}

void XMLCALL XMLTreeParser::characterData(void* userData, const XML_Char* s, int len)
{
    auto* self = static_cast<XMLTreeParser*>(userData);
    // Length is tested before the cast, which would turn a negative value into a huge one. Expat
    // may split one text run over several calls; appending rejoins it.
    if (self->current_ == nullptr || len <= 0 || !self->charge(static_cast<std::size_t>(len)))
        return;
    self->current_->appendData(s, len);
}
