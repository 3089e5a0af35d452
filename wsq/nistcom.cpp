/*
 * Builds the NISTCOM name-value text, writes it as a comment segment and finds it again in a file.
 * For writing, the general entries go into a list first, the WSQ entries follow, and the list is
 * then turned into text and checked against the segment limit before it is stored. For reading,
 * the segments ahead of the first block are walked by marker until a comment starting with
 * NIST_COM turns up, and the resolution is taken from its list. Functions return 0 or an error
 * code, which callers pass straight on.
 */
#include "wsq/nistcom.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "wsq/syntax.h"

namespace wsq {

namespace {

constexpr char kNistCom[] = "NIST_COM";
// Characters of kNistCom without its terminating zero; the prefix comparisons in putc_nistcom and
// getc_nistcom depend on the two agreeing.
constexpr std::size_t kNistComLen = 8;

int set_int(const char *name, long long value, Fet &fet) {
    return updatefet_ret(name, std::to_string(value), fet);
}

}  // namespace

int combine_nistcom(FetPtr *onistcom, int w, int h, int d, int ppi, int lossyflag) {
    // Remembers who made the list: on failure a list created here is dropped, while one the caller
    // passed in stays, possibly with some entries already updated.
    const bool created = !*onistcom;
    if (created) {
        // Six is the number of entries this function sets, NIST_COM included. That entry goes in
        // first without a value, because the count is known only at the end.
        if (int ret = allocfet_ret(onistcom, 6)) return ret;
        if (int ret = updatefet_ret(kNistCom, std::nullopt, **onistcom)) {
            onistcom->reset();
            return ret;
        }
    }
    Fet &fet = **onistcom;
    auto fail = [&](int ret) {
        if (created) onistcom->reset();
        return ret;
    };
    if (int ret = set_int("PIX_WIDTH", w, fet)) return fail(ret);
    if (int ret = set_int("PIX_HEIGHT", h, fet)) return fail(ret);
    if (int ret = set_int("PIX_DEPTH", d, fet)) return fail(ret);
    if (int ret = set_int("PPI", ppi, fet)) return fail(ret);

    std::optional<std::string> lossy;
    const int found = lookupfet(&lossy, "LOSSY", fet);
    if (found < 0) return fail(found);
    // A lossy mark sticks: a stored "1" with lossyflag 0 stays "1" and the call still succeeds. A
    // missing entry, one without a value or a stored "0" takes the new flag.
    if (found == 1 && lossy && *lossy != "0" && lossyflag == 0) {
        std::fprintf(stderr, "WARNING : combine_nistcom : request to unset lossy flag ignored\n");
    } else if (int ret = set_int("LOSSY", lossyflag, fet)) {
        return fail(ret);
    }
    // Set after all the others, since each of them may have added an entry and changed fet.num.
    if (int ret = set_int(kNistCom, fet.num, fet)) return fail(ret);
    return 0;
}

int combine_nistcom_wsq(FetPtr *onistcom, int w, int h, int d, int ppi, int lossyflag, float r_bitrate) {
    // Must be read before combine_nistcom, which fills an empty pointer.
    const bool created = !*onistcom;
    if (int ret = combine_nistcom(onistcom, w, h, d, ppi, lossyflag)) return ret;
    Fet &fet = **onistcom;
    auto fail = [&](int ret) {
        if (created) onistcom->reset();
        return ret;
    };
    if (int ret = updatefet_ret("COLORSPACE", "GRAY", fet)) return fail(ret);
    if (int ret = updatefet_ret("COMPRESSION", "WSQ", fet)) return fail(ret);
    // Always a decimal point, whatever the caller's locale (a Qt program runs
    // in the user's): the text is read by other systems.
    char rate[400];
    // to_chars writes no terminator, so one byte is held back for it. The largest float has 39
    // digits before the point; with sign, point and six decimals that is 47 characters, well
    // within the buffer. A rate of 0.75 becomes "0.750000".
    const auto done = std::to_chars(rate, rate + sizeof rate - 1, static_cast<double>(r_bitrate),
                                    std::chars_format::fixed, 6);
    *done.ptr = '\0';
    if (int ret = updatefet_ret("WSQ_BITRATE", rate, fet)) return fail(ret);
    // The count stored by combine_nistcom is stale once the three WSQ entries are added: a new
    // list goes from 6 to 9.
    if (int ret = set_int(kNistCom, fet.num, fet)) return fail(ret);
    return 0;
}

int putc_nistcom(const char *comment, int w, int h, int d, int ppi, int lossyflag, float r_bitrate,
                 OutputBuffer &out) {
    FetPtr nistcom;
    const char *general = nullptr;
    if (comment) {
        // A comment that is already a NISTCOM text is merged: its own entries are kept, but size,
        // depth, resolution and bitrate are overwritten with the values given here.
        if (std::strncmp(comment, kNistCom, kNistComLen) == 0) {
            if (int ret = string2fet(&nistcom, comment)) return ret;
        } else {
            general = comment;
        }
    }
    if (int ret = combine_nistcom_wsq(&nistcom, w, h, d, ppi, lossyflag, r_bitrate)) return ret;
    std::string text;
    if (int ret = fet2string(&text, *nistcom)) return ret;
    if (text.size() > static_cast<std::size_t>(MAX_COMMENT_LENGTH)) {
        std::fprintf(stderr, "ERROR : putc_comment : comment of %zu bytes does not fit a segment (at most %d)\n",
                     text.size(), MAX_COMMENT_LENGTH);
        return -34;
    }
    if (int ret = putc_comment(COM_WSQ, reinterpret_cast<const unsigned char *>(text.data()),
                               static_cast<int>(text.size()), out))
        return ret;
    if (general) {
        // The NISTCOM segment is already in out at this point, so a failure from here on leaves it
        // there.
        const std::size_t len = std::strlen(general);
        if (len > static_cast<std::size_t>(MAX_COMMENT_LENGTH)) {
            std::fprintf(stderr,
                         "ERROR : putc_comment : comment of %zu bytes does not fit a segment (at most %d)\n", len,
                         MAX_COMMENT_LENGTH);
            return -34;
        }
        return putc_comment(COM_WSQ, reinterpret_cast<const unsigned char *>(general), static_cast<int>(len),
                            out);
    }
    return 0;
}

int getc_nistcom(FetPtr *onistcom, const unsigned char *idata, int ilen) {
    ReadCursor cur(idata, ilen > 0 ? static_cast<std::size_t>(ilen) : 0);
    unsigned short marker;
    if (int ret = getc_marker_wsq(&marker, expect_soi, cur)) return ret;
    if (int ret = getc_marker_wsq(&marker, expect_any, cur)) return ret;
    // The search ends at the first block, so a comment placed later is not found.
    while (marker != SOB_WSQ) {
        // A comment is read only when its text starts with NIST_COM; every
        // other segment is passed over by its length.
        const bool nistcom_text = marker == COM_WSQ && cur.remaining() >= 2 + kNistComLen &&
                                  ((cur.pos[0] << 8) | cur.pos[1]) >= static_cast<int>(2 + kNistComLen) &&
                                  std::memcmp(cur.pos + 2, kNistCom, kNistComLen) == 0;
        // The test above only peeks, so getc_comment still finds the cursor at the length field.
        // That length counts its own two bytes, hence at least 10 for the eight characters.
        if (nistcom_text) {
            std::string text;
            if (int ret = getc_comment(&text, cur)) return ret;
            // Parsed into a local list, so *onistcom keeps its old content if the text is
            // malformed.
            FetPtr fet;
            if (int ret = string2fet(&fet, text)) return ret;
            *onistcom = std::move(fet);
            return 0;
        }
        if (int ret = getc_skip_marker_segment(marker, cur)) return ret;
        if (int ret = getc_marker_wsq(&marker, expect_any, cur)) return ret;
    }
    onistcom->reset();
    return 0;
}

namespace {

// Leading decimal integer: optional whitespace and sign, then digits; no
// digits give 0. Out-of-range values saturate instead of overflowing.
int leading_int(const std::string &s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // Clamping after each digit keeps the next multiplication in range. The cap is INT_MAX + 1
        // so that a negative number can still reach INT_MIN; line by line, "-99999999999" ends as
        // -2147483648, and "500dpi" gives 500.
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    return static_cast<int>(v);
}

}  // namespace

int getc_ppi_from_nistcom(int *oppi, const unsigned char *idata, int ilen) {
    FetPtr nistcom;
    if (int ret = getc_nistcom(&nistcom, idata, ilen)) return ret;
    if (!nistcom) {
        *oppi = -1;
        return 0;
    }
    // An entry without a value gives -1, but a value that does not start with a number gives 0.
    std::optional<std::string> value;
    if (int ret = extractfet_ret(&value, "PPI", *nistcom)) return ret;
    *oppi = value ? leading_int(*value) : -1;
    return 0;
}

}  // namespace wsq
