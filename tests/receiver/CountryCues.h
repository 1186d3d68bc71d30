#pragma once
// A subtitle for each language whose national characters teletext carries:
// its letters, in the national option subset of its page or placed by
// packet X/26, two lines at most kMaxRowText long.

#include <utility>
#include <vector>

struct CountryCue {
    const char* language;
    int zvbiRegion;  // libzvbi's default region for the language: its group of ETS 300 706 table 32
    const char* lines[2];
    // Where libzvbi's tables differ from the standard's: its character, and
    // the standard's (the Lithuanian e: the letter the language writes).
    std::vector<std::pair<unsigned, unsigned>> zvbiDeviations;
};

inline const std::vector<CountryCue>& countryCues()
{
    static const std::vector<CountryCue> cues = {
        {"cze", 0, {"Příliš žluťoučký kůň úpěl ďábelské", "ódy: ČŘŠŽŮ ÝÁÍÉĚÚŤĎŇÓ"}, {}},
        {"slo", 0, {"Ľúbim ťa: ä ô ĺ ŕ ľ ď ň", "ÄÔĹŔĽĎŇ Šťastie"}, {}},
        {"hun", 0, {"Árvíztűrő tükörfúrógép", "ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP"}, {}},
        {"pol", 8, {"Zażółć gęślą jaźń", "ĄĆĘŁŃÓŚŹŻ ąćęłńóśźż"}, {}},
        {"tur", 16, {"Pijamalı hasta yağız şoföre", "çabucak güvendi İĞŞÇÖÜ"}, {}},
        {"rum", 24, {"Ăă Ââ Îî Şş Ţţ", "Bună ziua, mulţumesc!"}, {{0x01CD, 0x0102}, {0x01CE, 0x0103}, {0x00CD, 0x00CE}}},
        {"hrv", 24, {"Čćđšž ČĆĐŠŽ", "Đurđevdan, Šibenik, Žužemberk"}, {{0x00D0, 0x0110}, {0x00F0, 0x0111}}},
        {"lit", 32, {"Ąą Čč Ęę Ėė Įį Šš Ųų Ūū Žž", "Ačiū, gėlės"}, {{0x0229, 0x0119}}},
        {"est", 32, {"Šš Žž Õõ Ää Öö Üü", "Jõulud, tänan väga"}, {}},
        {"ger", 0, {"Grüße aus München, Straße §7", "ÄÖÜ äöü ß 20°"}, {}},
        {"spa", 0, {"¡Señor! ¿Qué tal? Ñandú", "ÁÉÍÓÚ áéíóú ü Ü"}, {}},
        {"por", 0, {"Ação, coração, pães", "ÇÃÕ ãõ âêô à É"}, {}},
        {"fre", 0, {"Ça va ? Où êtes-vous, Noël ?", "À côté: ï â ô û è ë î ç É"}, {}},
        {"swe", 0, {"Hälsningar från Göteborg", "ÅÄÖ åäö É é Ü ü"}, {}},
        {"dan", 0, {"Blåbærgrød med fløde", "ÆØÅ æøå, Ä Ö ä ö"}, {}},
        {"eng", 0, {"£5, $20, #1", "½ ¼ ¾ ÷ ← →"}, {}},
    };
    return cues;
}
