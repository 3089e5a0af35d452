// Validation, kept apart from the walk: the walk reads whatever can be read,
// and this lists what does not follow the standard's structure rules.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "nist/transaction.h"

namespace nist {

// The walk's warnings, then the faults of the records it read: Type-1's
// version, date, NSR and NTR formats; IDCs outside 0-99; image records whose
// uncompressed data does not have the size HLL, VLL and BPX call for, or
// whose compression label disagrees with the data.
std::vector<std::string> check_transaction(const Transaction &t, std::span<const std::uint8_t> bytes);

// Whether an NSR (native) or NTR (transmitting) value has the dd.dd form
// and a value the standard allows.
bool valid_nsr(std::string_view text);
bool valid_ntr(std::string_view text);

}  // namespace nist
