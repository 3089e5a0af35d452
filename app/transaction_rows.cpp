/*
 * Turns parsed transaction records into plain strings: a one-line label for a record, and its
 * fields as rows that can be joined into tab-separated text.
 */
#include "app/transaction_rows.h"

#include "nist/tables.h"
#include "nist/text.h"

namespace lorimel {

namespace {
constexpr const char *kDot = " \u00b7 ";
}

std::string record_row_label(const nist::Record &r, const nist::ImageDescription &d) {
    std::string label = "Type-" + std::to_string(r.type);
    // A record without a picture gets its type and, if the type has a name, that name; an empty
    // name leaves no dangling separator.
    if (!d.image) {
        const std::string_view what = nist::record_type_name(r.type);
        if (!what.empty()) label += kDot + std::string(what);
        return label;
    }
    // A named position wins over its number; a negative number means the record gives none.
    if (!d.position_name.empty()) label += kDot + d.position_name;
    else if (d.position >= 0) label += kDot + std::string("position ") + std::to_string(d.position);
    if (d.ppi > 0) label += kDot + std::to_string(d.ppi) + " ppi";
    label += kDot + nist::compression_text(d);
    return label;
}

std::vector<FieldRow> field_rows(const nist::Record &r) {
    std::vector<FieldRow> rows;
    rows.reserve(r.fields.size());
    for (const nist::Field &f : r.fields) {
        FieldRow row;
        row.tag = nist::field_tag(r.type, f.number);
        row.mnemonic = std::string(nist::field_mnemonic(r.type, f.number));
        // Binary data is shown by its length only.
        row.value = f.binary ? "<" + std::to_string(f.data_length) + " bytes>" : nist::printable(f.value);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string field_rows_text(const std::vector<FieldRow> &rows) {
    std::string text;
    for (const FieldRow &row : rows) text += row.tag + '\t' + row.mnemonic + '\t' + row.value + '\n';
    return text;
}

}  // namespace lorimel
