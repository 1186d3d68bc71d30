/*
 * Reads the text in subtitle pictures with Tesseract when VRIX_OCR is defined; otherwise open
 * fails with a message and read returns nothing. open turns the stream's language code into a data
 * name, finds the folder holding that data and starts the engine. read needs that engine: it
 * enlarges and inverts the picture, lets Tesseract read it, tidies the lines and remembers them
 * for the next identical picture.
 */
#include "host/receiver/TextRecognition.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#ifdef VRIX_OCR
#include <tesseract/baseapi.h>
#endif

namespace fs = std::filesystem;

namespace {

struct LanguageName {
    const char* code;
    const char* tesseract;
};

// ISO 639-2 codes as streams carry them (bibliographic and terminology
// forms) and Tesseract's names of the data.
constexpr LanguageName kLanguages[] = {
    {"eng", "eng"}, {"ger", "deu"}, {"deu", "deu"}, {"fre", "fra"}, {"fra", "fra"}, {"dan", "dan"},
    {"swe", "swe"}, {"nor", "nor"}, {"fin", "fin"}, {"ita", "ita"}, {"spa", "spa"}, {"esl", "spa"},
    {"por", "por"}, {"dut", "nld"}, {"nld", "nld"}, {"pol", "pol"}, {"cze", "ces"}, {"ces", "ces"},
    {"slo", "slk"}, {"slk", "slk"}, {"hun", "hun"}, {"tur", "tur"}, {"est", "est"}, {"lav", "lav"},
    {"lit", "lit"}, {"rum", "ron"}, {"ron", "ron"}, {"hrv", "hrv"}, {"slv", "slv"}, {"srp", "srp"},
    {"gre", "ell"}, {"ell", "ell"}, {"rus", "rus"}, {"ukr", "ukr"}, {"ara", "ara"}, {"heb", "heb"},
};

// Subtitle glyphs are some 20 pixels high on a 576-line screen; Tesseract
// reads best at about three times that.
constexpr int kScale = 3;
constexpr int kBorder = 12;

// Where Tesseract's data lies: TESSDATA_PREFIX, else Debian's folders.
std::string dataFolderFor(const std::string& name)
{
    // The first folder that holds the file wins, so data missing under TESSDATA_PREFIX is still
    // found in the system folders. The error_code form keeps an unreadable folder from throwing.
    std::vector<std::string> folders;
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != '\0')
        folders.emplace_back(prefix);
    folders.insert(folders.end(), {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                                   "/usr/share/tessdata"});
    std::error_code ec;
    for (const std::string& folder : folders) {
        if (fs::is_regular_file(folder + "/" + name + ".traineddata", ec))
            return folder;
    }
    return "";
}

// Dark text on a light ground, scaled up (bilinear) and with a margin, as
// Tesseract wants it.
GreyImage prepared(const GreyImage& picture)
{
    GreyImage out;
    // A picture of 100 by 20 becomes 324 by 84. The fill of 255 makes the margin white, matching
    // the ground once the picture is inverted.
    out.width = picture.width * kScale + 2 * kBorder;
    out.height = picture.height * kScale + 2 * kBorder;
    out.pixels.assign(static_cast<std::size_t>(out.width) * out.height, 255);
    // Repeats the edge pixels beyond the picture. The clamp needs a width and height of at least
    // 1, which read checks first.
    const auto at = [&picture](int x, int y) {
        x = std::clamp(x, 0, picture.width - 1);
        y = std::clamp(y, 0, picture.height - 1);
        return static_cast<int>(picture.pixels[static_cast<std::size_t>(y) * picture.width + x]);
    };
    for (int y = 0; y < picture.height * kScale; ++y) {
        // Source positions in kScale-ths of a pixel, from pixel centres.
        const int sy = y * 2 + 1 - kScale;
        // Division truncates towards zero, so a negative position needs its floor, -1, set by
        // hand. For y = 0, sy is -2, y0 is -1 and fy is 4: two sixths of the row above (clamped to
        // row 0) and four sixths of row 0. Without this fy would be negative.
        const int y0 = sy < 0 ? -1 : sy / (2 * kScale);
        const int fy = sy - y0 * 2 * kScale;
        std::uint8_t* row = &out.pixels[static_cast<std::size_t>(y + kBorder) * out.width + kBorder];
        for (int x = 0; x < picture.width * kScale; ++x) {
            const int sx = x * 2 + 1 - kScale;
            const int x0 = sx < 0 ? -1 : sx / (2 * kScale);
            const int fx = sx - x0 * 2 * kScale;
            const int d = 2 * kScale;
            const int top = at(x0, y0) * (d - fx) + at(x0 + 1, y0) * fx;
            const int bottom = at(x0, y0 + 1) * (d - fx) + at(x0 + 1, y0 + 1) * fx;
            // The weights add up to d * d = 36, so v stays within 0 to 255.
            const int v = (top * (d - fy) + bottom * fy) / (d * d);
            row[x] = static_cast<std::uint8_t>(255 - v);
        }
    }
    return out;
}

}  // namespace

std::string recognitionLanguage(const std::string& iso639)
{
    // Just the first three characters count, in lower case: "deu" and "deu-x" both match, "DEU"
    // and "de" do not.
    for (const LanguageName& l : kLanguages) {
        if (iso639.compare(0, 3, l.code) == 0 && iso639.size() >= 3)
            return l.tesseract;
    }
    return "";
}

#ifdef VRIX_OCR

// Defined here so that the header needs no Tesseract. The remembered readings belong to one
// engine, so opening another language starts with none.
struct TextRecognition::Engine {
    tesseract::TessBaseAPI api;
    // What each picture read gave: live subtitles built word by word show
    // the same line in many displays.
    std::map<std::pair<int, std::vector<std::uint8_t>>, std::vector<std::string>> read;
};

TextRecognition::TextRecognition() = default;

TextRecognition::~TextRecognition()
{
    if (engine_)
        engine_->api.End();
}

bool TextRecognition::open(const std::string& language, std::string& error)
{
    const std::string name = recognitionLanguage(language);
    if (name.empty()) {
        error = "DVB subtitles in \"" + language + "\": no text recognition for that language code";
        return false;
    }
    const std::string folder = dataFolderFor(name);
    if (folder.empty()) {
        error = "DVB subtitles in \"" + language + "\": no Tesseract language data \"" + name
                + "\" to read their text (install the package tesseract-ocr-" + name + ")";
        return false;
    }
    // Replaces the engine of an earlier open. The failures above leave that one in place; a failed
    // Init leaves none.
    engine_ = std::make_unique<Engine>();
    // Its notes go nowhere: standard error holds the receiver's own lines.
    const std::vector<std::string> names = {"debug_file"};
    const std::vector<std::string> values = {"/dev/null"};
    if (engine_->api.Init(folder.c_str(), name.c_str(), tesseract::OEM_DEFAULT, nullptr, 0, &names, &values, false)
        != 0) {
        engine_.reset();
        error = "DVB subtitles in \"" + language + "\": Tesseract cannot load " + folder + "/" + name + ".traineddata";
        return false;
    }
    engine_->api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    return true;
}

std::vector<std::string> TextRecognition::read(const GreyImage& picture)
{
    std::vector<std::string> lines;
    if (!engine_ || picture.width <= 0 || picture.height <= 0)
        return lines;
    // The height is left out of the key, since width and pixel count determine it.
    const auto key = std::make_pair(picture.width, picture.pixels);
    if (const auto known = engine_->read.find(key); known != engine_->read.end())
        return known->second;
    const GreyImage image = prepared(picture);
    engine_->api.SetImage(image.pixels.data(), image.width, image.height, 1, image.width);
    // The buffer belongs to the caller and is freed with delete[] once the stream has copied it. A
    // null result returns before the emplace below, so the same picture is tried again next time.
    char* text = engine_->api.GetUTF8Text();
    if (text == nullptr)
        return lines;
    std::istringstream in(text);
    delete[] text;
    for (std::string line; std::getline(in, line);) {
        // Splitting into words collapses runs of spaces and drops blank lines.
        std::istringstream words(line);
        std::string joined;
        for (std::string word; words >> word;)
            joined += (joined.empty() ? "" : " ") + word;
        if (!joined.empty())
            lines.push_back(joined);
    }
    engine_->read.emplace(key, lines);
    return lines;
}

#else

// An empty definition completes the type, which unique_ptr needs to destroy it.
struct TextRecognition::Engine {};

TextRecognition::TextRecognition() = default;
TextRecognition::~TextRecognition() = default;

bool TextRecognition::open(const std::string& language, std::string& error)
{
    error = "DVB subtitles in \"" + language + "\": this vrix-receiver was built without Tesseract and reads no text";
    return false;
}

std::vector<std::string> TextRecognition::read(const GreyImage&)
{
    return {};
}

#endif
