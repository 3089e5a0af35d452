// The texts the transaction panel shows: a line per record, and the fields
// of the chosen record as (tag, mnemonic, value) rows that copy as text.
#pragma once

#include "nist/image_record.h"
#include "nist/transaction.h"

#include <string>
#include <vector>

namespace lorimel {

// "Type-14 · right index · 500 ppi · WSQ20" for an image record (position and
// resolution left out when the record gives none); "Type-2 · descriptive text"
// and the like for the others.
std::string record_row_label(const nist::Record &r, const nist::ImageDescription &d);

struct FieldRow {
    std::string tag;       // "14.013"
    std::string mnemonic;  // "FGP", or empty
    std::string value;     // printable text; binary data as "<N bytes>"
};

std::vector<FieldRow> field_rows(const nist::Record &r);

// One line a row, tag, mnemonic and value split by tabs: pastes into a
// spreadsheet as three columns.
std::string field_rows_text(const std::vector<FieldRow> &rows);

}  // namespace lorimel
