#pragma once
// Ordered name-value list: the in-memory form of a NISTCOM comment.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wsq {

// Longest name or value kept while parsing a text; longer ones are cut.
constexpr std::size_t MAXFETLENGTH = 511;

struct Fet {
    int alloc = 0;  // entry slots
    int num = 0;    // entries in use
    std::vector<std::string> names;                 // alloc slots
    std::vector<std::optional<std::string>> values; // alloc slots; a value may be absent
};

using FetPtr = std::unique_ptr<Fet>;

int allocfet_ret(FetPtr *ofet, int numfeatures);
// Resizes the list; an absent list or one of capacity 0 is allocated afresh.
int reallocfet_ret(FetPtr *fet, int newlen);
// Replaces the value of an existing name or appends a new entry.
int updatefet_ret(std::string_view feature, std::optional<std::string_view> value, Fet &fet);
// 1 with a copy of the value when the name exists, 0 when it does not.
int lookupfet(std::optional<std::string> *ovalue, std::string_view feature, const Fet &fet);
// Copy of the value; a missing name is an error.
int extractfet_ret(std::optional<std::string> *ovalue, std::string_view feature, const Fet &fet);
// "name value" lines joined by line feeds.
int fet2string(std::string *ostr, const Fet &fet);
int string2fet(FetPtr *ofet, std::string_view istr);
inline void release_fet(FetPtr &fet) { fet.reset(); }

}  // namespace wsq
