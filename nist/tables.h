// Names of fields and codes, for listings.
#pragma once

#include <string>
#include <string_view>

namespace nist {

// The field's mnemonic ("LEN", "IDC", "CNT", "HLL", "DATA"), or empty when
// there is none we know of.
std::string_view field_mnemonic(int record_type, int field);

// "live-scan rolled" and so on; empty for codes we have no name for.
std::string_view impression_name(int code);

// Finger, palm or eye name of a position code in a record of this type
// ("right index", "left full palm", "right eye"); empty when unknown.
std::string_view position_name(int record_type, int code);

// The label of a Type-4 compression code (0 "NONE", 1 "WSQ20", ... 6 "PNG");
// empty for other codes.
std::string_view compression_label_for_code(int code);

// "Type-14 fingerprint", ...: what a record type holds.
std::string_view record_type_name(int type);

}  // namespace nist
