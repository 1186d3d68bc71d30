#pragma once
// The words of subtitles that come as pictures (DVB), read from the screen
// by optical character recognition: Tesseract, with the language data of the
// subtitles' language (Debian's tesseract-ocr-LANG packages). Only the
// receiver reads them; the daemon draws pictures and knows no words.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A picture of 8-bit brightness, rows top first.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height
};

// Tesseract's name for a language code of a stream (ISO 639-2, either
// form: "ger" and "deu" both give "deu"); empty for an unknown code.
std::string recognitionLanguage(const std::string& iso639);

class TextRecognition {
public:
    TextRecognition();
    ~TextRecognition();
    TextRecognition(const TextRecognition&) = delete;
    TextRecognition& operator=(const TextRecognition&) = delete;

    // Readies recognition for the stream language code; false with error
    // (naming the package to install) when its data is not there.
    bool open(const std::string& language, std::string& error);
    // The lines of text in a picture of light text on a dark ground (as
    // subtitles are drawn, outlined), each line's words joined by a space.
    std::vector<std::string> read(const GreyImage& picture);

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};
