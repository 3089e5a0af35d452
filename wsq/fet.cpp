/*
 * Keeps an ordered list of names with optional values in two parallel arrays and converts it to
 * and from text. Slots below num are in use, and both arrays are kept alloc long. Searches run
 * linearly from the front, and updatefet_ret appends only names it did not find, so a name it has
 * added stays unique. string2fet builds its list through allocfet_ret and updatefet_ret, which
 * means a name repeated in the text keeps its first position and takes its last value.
 */
#include "wsq/fet.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace wsq {

// Builds the list in a local pointer and hands it over as the last step, so a failure leaves *ofet
// as it was; on success a list already held there is freed. A negative numfeatures counts as 0.
int allocfet_ret(FetPtr *ofet, int numfeatures) {
    FetPtr fet;
    try {
        fet = std::make_unique<Fet>();
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR : allocfet_ret : malloc : fet\n");
        return -2;
    }
    const std::size_t n = static_cast<std::size_t>(std::max(numfeatures, 0));
    try {
        fet->names.resize(n);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR : allocfet_ret : calloc : fet->names\n");
        return -3;
    }
    try {
        fet->values.resize(n);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR : allocfet_ret : calloc : fet->values\n");
        return -4;
    }
    fet->alloc = static_cast<int>(n);
    *ofet = std::move(fet);
    return 0;
}

namespace {

// Resizes both arrays of an existing list; an empty list grows from nothing.
int resize_fet(Fet &f, int newlen) {
    // Never goes below num, so entries in use survive: with num 5, a newlen of 3 gives 5 slots.
    const std::size_t n = static_cast<std::size_t>(std::max(newlen, f.num));
    try {
        f.names.resize(n);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR : reallocfet_ret : realloc : fet->names\n");
        return -2;
    }
    try {
        f.values.resize(n);
    } catch (const std::bad_alloc &) {
        // Only growth can fail here, so this cuts names back to the old alloc and the two arrays
        // keep equal lengths.
        f.names.resize(static_cast<std::size_t>(f.alloc));
        std::fprintf(stderr, "ERROR : reallocfet_ret : realloc : fet->values");
        return -3;
    }
    f.alloc = static_cast<int>(n);
    return 0;
}

}  // namespace

int reallocfet_ret(FetPtr *fet, int newlen) {
    if (!*fet || (*fet)->alloc == 0) return allocfet_ret(fet, newlen);
    return resize_fet(**fet, newlen);
}

int updatefet_ret(std::string_view feature, std::optional<std::string_view> value, Fet &fet) {
    for (int i = 0; i < fet.num; ++i) {
        if (fet.names[i] == feature) {
            try {
                // The new string is complete before it is assigned, so a failed copy keeps the old
                // value. Passing no value clears the stored one but keeps the entry.
                fet.values[i] = value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
            } catch (const std::bad_alloc &) {
                std::fprintf(stderr, "ERROR : updatefet_ret : malloc : fet->values[]\n");
                return -2;
            }
            return 0;
        }
    }
    // Grows by a tenth, but by 10 slots at least: 0 becomes 10, 100 becomes 110 and 250 becomes
    // 275. Neither view may point into this list's own strings, since growth can move them before
    // they are copied below.
    if (fet.num >= fet.alloc) {
        const int increased = fet.alloc + std::max(fet.alloc / 10, 10);
        if (int ret = resize_fet(fet, increased)) return ret;
    }
    // Both copies are made before a slot is touched; the moves that follow cannot throw, so a
    // failure leaves num and the entries unchanged.
    std::string name;
    try {
        name.assign(feature);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR : updatefet_ret : malloc : fet->names[]\n");
        return -3;
    }
    std::optional<std::string> val;
    try {
        if (value) val.emplace(*value);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR : updatefet_ret : malloc : fet->values[]\n");
        return -4;
    }
    fet.names[fet.num] = std::move(name);
    fet.values[fet.num] = std::move(val);
    ++fet.num;
    return 0;
}

// A result of 1 can still come with an empty *ovalue, when the name is stored without a value. On
// 0, *ovalue is not written.
int lookupfet(std::optional<std::string> *ovalue, std::string_view feature, const Fet &fet) {
    for (int i = 0; i < fet.num; ++i) {
        if (fet.names[i] == feature) {
            try {
                *ovalue = fet.values[i];
            } catch (const std::bad_alloc &) {
                std::fprintf(stderr, "ERROR : lookupfet : malloc : value\n");
                return -2;
            }
            return 1;
        }
    }
    return 0;
}

int extractfet_ret(std::optional<std::string> *ovalue, std::string_view feature, const Fet &fet) {
    for (int i = 0; i < fet.num; ++i) {
        if (fet.names[i] == feature) {
            try {
                *ovalue = fet.values[i];
            } catch (const std::bad_alloc &) {
                std::fprintf(stderr, "ERROR : extractfet_ret : malloc : value\n");
                return -3;
            }
            return 0;
        }
    }
    // A string_view need not end in a zero byte, which %s requires, hence the copy.
    const std::string name(feature);
    std::fprintf(stderr, "ERROR : extractfet_ret : feature %s not found\n", name.c_str());
    return -2;
}

int fet2string(std::string *ostr, const Fet &fet) {
    try {
        std::string str;
        for (int i = 0; i < fet.num; ++i) {
            str += fet.names[i];
            // Written even when the value is absent: string2fet ends a name only at a space or
            // tab, so without it the next line would be read as part of this name.
            str += ' ';
            if (fet.values[i]) str += *fet.values[i];
            str += '\n';
        }
        if (!str.empty()) str.pop_back();  // no line feed after the last entry
        *ostr = std::move(str);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ERROR : fet2string : malloc : str\n");
        return -2;
    }
    return 0;
}

namespace {

// Takes characters while keep(c) holds; stores at most MAXFETLENGTH of them.
template <typename Pred>
std::string_view take(std::string_view s, std::size_t &pos, Pred keep) {
    // pos passes the whole run even when the result is cut: a run of 600 characters yields 511,
    // and the other 89 are skipped instead of being parsed as the next piece.
    const std::size_t start = pos;
    while (pos < s.size() && keep(s[pos])) ++pos;
    return s.substr(start, std::min(pos - start, MAXFETLENGTH));
}

}  // namespace

int string2fet(FetPtr *ofet, std::string_view istr) {
    // The text ends at a zero byte, as a comment string does.
    istr = istr.substr(0, istr.find('\0'));
    FetPtr fet;
    if (int ret = allocfet_ret(&fet, 100)) return ret;

    std::size_t pos = 0;
    while (pos < istr.size()) {
        const std::string_view name = take(istr, pos, [](char c) { return c != ' ' && c != '\t'; });
        take(istr, pos, [](char c) { return c == ' ' || c == '\t'; });
        const std::string_view value = take(istr, pos, [](char c) { return c != '\n'; });
        // Also skips blank lines and the blanks that start the next line, so each later round
        // begins on a name character.
        take(istr, pos, [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
        // Reached only when the text itself starts with a space or tab.
        if (name.empty()) {
            std::fprintf(stderr, "ERROR : string2fet : empty name string found\n");
            return -2;
        }
        // An empty value is stored as absent, so the line "B " written by fet2string for a name
        // without a value reads back the same way.
        std::optional<std::string_view> v;
        if (!value.empty()) v = value;
        if (int ret = updatefet_ret(name, v, *fet)) return ret;
    }
    *ofet = std::move(fet);
    return 0;
}

}  // namespace wsq
