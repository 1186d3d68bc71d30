#pragma once
// A tree of elements, attributes and text built from an XML document by
// expat's callbacks. Nothing here knows about skins.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <expat.h>

struct XMLElementAttribute {
    std::string name;
    std::string value;
};

class XMLElement {
public:
    // No attributes, children or data; the name matching mode is the
    // parent's (0 without a parent).
    XMLElement(XMLElement* parent, const char* name);
    XMLElement(const XMLElement&) = delete;
    XMLElement& operator=(const XMLElement&) = delete;

    // The first attribute, in document order, whose name matches; null when
    // none does. Mode 0 and 1 match names without regard to case.
    const XMLElementAttribute* getAttribute(const char* name) const;
    const char* getAttributeValue(const char* name) const;
    // Replaces the value of a matching attribute, else appends a new one.
    void setAttribute(const char* name, const char* value);
    // Appends child after the last child.
    void addChild(std::unique_ptr<XMLElement> child);
    void appendData(const char* bytes, int count);

    const char* getName() const { return name_.c_str(); }
    XMLElement* firstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
    XMLElement* nextSibling() const { return nextSibling_; }
    XMLElement* parent() const { return parent_; }
    // The element's own character data, zero-terminated.
    const char* data() const { return data_.c_str(); }
    int dataLength() const { return static_cast<int>(data_.size()); }
    unsigned offsetInParent() const { return offsetInParent_; }
    void setOffsetInParent(unsigned offset) { offsetInParent_ = offset; }
    int nameMatchingMode() const { return mode_; }
    void setNameMatchingMode(int mode) { mode_ = mode; }
    const std::vector<XMLElementAttribute>& attributes() const { return attributes_; }

private:
    std::vector<XMLElementAttribute> attributes_;
    XMLElement* nextSibling_ = nullptr;
    std::vector<std::unique_ptr<XMLElement>> children_;
    XMLElement* parent_ = nullptr;
    std::string name_;
    std::string data_;
    unsigned offsetInParent_ = 0;
    int mode_ = 0;
};

class XMLTreeParser {
public:
    // An expat parser for the given encoding (used in place of the
    // document's own declaration), with the tree-building handlers.
    explicit XMLTreeParser(const char* encoding);
    ~XMLTreeParser();
    XMLTreeParser(const XMLTreeParser&) = delete;
    XMLTreeParser& operator=(const XMLTreeParser&) = delete;

    // Feeds one chunk, as XML_Parse: 0 when the document is in error.
    int Parse(const char* bytes, int count, bool isFinal);
    // Feeds a whole file in chunks of 2048 bytes, the last (possibly empty)
    // one final; false when the document is in error.
    bool parseFile(std::FILE* file);

    XML_Error errorCode() const;
    const char* errorString() const;
    unsigned long currentLineNumber() const;

    XMLElement* documentElement() const { return root_.get(); }

    // Bounds on what one document may build: elements nested deeper, an
    // element with more attributes, or more bytes of names, values and text
    // in all, reject the document.
    static constexpr int kMaxDepth = 256;
    static constexpr int kMaxAttributes = 256;
    static constexpr std::size_t kMaxTreeBytes = 16u << 20;

private:
    static void XMLCALL startElement(void* userData, const XML_Char* name, const XML_Char** atts);
    static void XMLCALL endElement(void* userData, const XML_Char* name);
    static void XMLCALL characterData(void* userData, const XML_Char* s, int len);
    bool charge(std::size_t bytes);

    XML_Parser parser_ = nullptr;
    std::unique_ptr<XMLElement> root_;
    XMLElement* current_ = nullptr;
    int depth_ = 0;
    std::size_t treeBytes_ = 0;
    bool overLimit_ = false;
};
