/*
 * Maps record types, field numbers and codes to short names through constant tables searched in
 * order. A miss gives an empty view rather than an error, so callers decide what to show instead.
 * The views point at string literals and stay valid for the whole run. Where one number means
 * different things in different record types, the functions settle the exceptions before they
 * reach a shared table.
 */
#include "nist/tables.h"

#include <array>

namespace nist {

namespace {

struct Entry {
    int number;
    const char *name;
};

// A linear search is enough for tables this small, and rows need not be sorted. The first matching
// row wins, so a duplicate number further down would have no effect.
template <std::size_t N>
std::string_view lookup(const std::array<Entry, N> &table, int number) {
    for (const Entry &e : table)
        if (e.number == number) return e.name;
    return {};
}

// In all these tables the declared count must equal the number of rows. Too large a count
// compiles, but it adds rows with number 0 and a null name, and a lookup of 0 could then build a
// view from null.
constexpr std::array<Entry, 17> kType1{{{1, "LEN"}, {2, "VER"}, {3, "CNT"}, {4, "TOT"}, {5, "DAT"}, {6, "PRY"},
                                        {7, "DAI"}, {8, "ORI"}, {9, "TCN"}, {10, "TCR"}, {11, "NSR"}, {12, "NTR"},
                                        {13, "DOM"}, {14, "GMT"}, {15, "DCS"}, {16, "APS"}, {17, "ANM"}}};
constexpr std::array<Entry, 9> kType4{{{1, "LEN"}, {2, "IDC"}, {3, "IMP"}, {4, "FGP"}, {5, "ISR"}, {6, "HLL"},
                                       {7, "VLL"}, {8, "GCA"}, {9, "DATA"}}};
constexpr std::array<Entry, 8> kType8{
    {{1, "LEN"}, {2, "IDC"}, {3, "SIG"}, {4, "SRT"}, {5, "ISR"}, {6, "HLL"}, {7, "VLL"}, {8, "DATA"}}};
// Shared by Types 13 to 17. Fields 1 and 2 are missing because field_mnemonic answers them
// earlier, and 3 and 13 hold the friction ridge meaning that some types override.
constexpr std::array<Entry, 13> kImage{{{3, "IMP"}, {4, "SRC"}, {5, "DAT"}, {6, "HLL"}, {7, "VLL"}, {8, "SLC"},
                                        {9, "THPS"}, {10, "TVPS"}, {11, "CGA"}, {12, "BPX"}, {13, "FGP"},
                                        {20, "COM"}, {21, "SEG"}}};
constexpr std::array<Entry, 12> kType10{{{3, "IMT"}, {4, "SRC"}, {5, "PHD"}, {6, "HLL"}, {7, "VLL"}, {8, "SLC"},
                                         {9, "HPS"}, {10, "VPS"}, {11, "CGA"}, {12, "CSP"}, {13, "SAP"},
                                         {20, "POS"}}};

constexpr std::array<Entry, 13> kImpressions{{
    {0, "live-scan plain"}, {1, "live-scan rolled"}, {2, "non-live plain"}, {3, "non-live rolled"},
    {4, "latent impression"}, {5, "latent tracing"}, {6, "latent photo"}, {7, "latent lift"},
    {8, "live-scan vertical swipe"}, {10, "live-scan palm"}, {11, "non-live palm"}, {28, "other"},
    {29, "unknown"},
}};

constexpr std::array<Entry, 21> kFingers{{
    {0, "unknown finger"}, {1, "right thumb"}, {2, "right index"}, {3, "right middle"}, {4, "right ring"},
    {5, "right little"}, {6, "left thumb"}, {7, "left index"}, {8, "left middle"}, {9, "left ring"},
    {10, "left little"}, {11, "plain right thumb"}, {12, "plain left thumb"},
    {13, "plain right four fingers"}, {14, "plain left four fingers"}, {15, "left and right thumbs"},
    {16, "right extra digit"}, {17, "left extra digit"}, {18, "unknown friction ridge"},
    {19, "EJI or fingertip"}, {255, "unused"},
}};

// These numbers do not overlap with the finger codes, which is what lets position_name try both
// tables without knowing whether the record shows a finger or a palm.
constexpr std::array<Entry, 25> kPalms{{
    {20, "unknown palm"}, {21, "right full palm"}, {22, "right writer's palm"}, {23, "left full palm"},
    {24, "left writer's palm"}, {25, "right lower palm"}, {26, "right upper palm"}, {27, "left lower palm"},
    {28, "left upper palm"}, {29, "right other"}, {30, "left other"}, {31, "right interdigital"},
    {32, "right thenar"}, {33, "right hypothenar"}, {34, "left interdigital"}, {35, "left thenar"},
    {36, "left hypothenar"}, {37, "right grasp"}, {38, "left grasp"}, {81, "right carpal delta area"},
    {82, "left carpal delta area"}, {83, "right full palm and writer's palm"},
    {84, "left full palm and writer's palm"}, {85, "right wrist bracelet"}, {86, "left wrist bracelet"},
}};

constexpr std::array<Entry, 3> kEyes{{{0, "undefined eye"}, {1, "right eye"}, {2, "left eye"}}};

// describe_image passes these labels on to encoding_for_label, so the spelling matters beyond
// listings: code 1 gives "WSQ20", which becomes Encoding::Wsq.
constexpr std::array<Entry, 7> kCompression{
    {{0, "NONE"}, {1, "WSQ20"}, {2, "JPEGB"}, {3, "JPEGL"}, {4, "JP2"}, {5, "JP2L"}, {6, "PNG"}}};

constexpr std::array<Entry, 22> kTypes{{
    {1, "transaction information"}, {2, "descriptive text"}, {3, "low-resolution grayscale fingerprint"},
    {4, "fingerprint"}, {5, "low-resolution bi-level fingerprint"}, {6, "high-resolution bi-level fingerprint"},
    {7, "user-defined image"}, {8, "signature"}, {9, "minutiae"}, {10, "face or other body part"},
    {11, "voice"}, {12, "forensic dental"}, {13, "latent friction ridge"}, {14, "fingerprint"},
    {15, "palm print"}, {16, "user-defined test image"}, {17, "iris"}, {18, "DNA"}, {19, "plantar"},
    {20, "source representation"}, {21, "associated context"}, {99, "CBEFF biometric data"},
}};

}  // namespace

std::string_view field_mnemonic(int type, int field) {
    // Field 999 is the data field whatever the type, so it is answered before the type is looked
    // at.
    if (field == 999) return "DATA";
    switch (type) {
    case 1: return lookup(kType1, field);
    case 3:
    case 4:
    case 5:
    case 6: return lookup(kType4, field);
    case 7: return field == 1 ? "LEN" : field == 2 ? "IDC" : lookup(kType4, field);
    case 8: return lookup(kType8, field);
    default: break;
    }
    // The types handled in the switch have returned by now. For all others, even types without a
    // table, fields 1 and 2 have these names.
    if (field == 1) return "LEN";
    if (field == 2) return "IDC";
    if (type == 10) return lookup(kType10, field);
    if (type >= 13 && type <= 17) {
        // These exceptions must come before the shared lookup, which would call field 3 IMP and
        // field 13 FGP.
        if (type == 16 && field == 3) return "UDI";
        if (type == 17 && field == 3) return "ELR";
        if (type == 17 && field == 13) return "CSP";
        return lookup(kImage, field);
    }
    if (type == 9 && field == 3) return "IMP";
    if (type == 9 && field == 4) return "FMT";
    if (type == 99) {
        switch (field) {
        case 101: return "BTY";
        case 102: return "BDQ";
        case 103: return "BFO";
        case 104: return "BFT";
        default: break;
        }
    }
    return {};
}

std::string_view impression_name(int code) {
    // Ranges that share one name are tested here instead of filling the table, and none of them
    // covers a number that has its own row. Codes such as 9 or 16 match neither and give an empty
    // name.
    if (code >= 12 && code <= 15) return "latent palm";
    if (code >= 20 && code <= 27) return "contact or contactless capture";
    if (code >= 30 && code <= 39) return "plantar or unknown friction ridge latent";
    return lookup(kImpressions, code);
}

std::string_view position_name(int type, int code) {
    // Eye codes reuse the low finger numbers, so the type must be checked first: code 1 is "right
    // eye" in Type-17 but "right thumb" elsewhere.
    if (type == 17) return lookup(kEyes, code);
    if (const std::string_view palm = lookup(kPalms, code); !palm.empty()) return palm;
    return lookup(kFingers, code);
}

std::string_view compression_label_for_code(int code) { return lookup(kCompression, code); }

std::string_view record_type_name(int type) { return lookup(kTypes, type); }

}  // namespace nist
