// lorimel-cli nist: ANSI/NIST-ITL transactions (list, check, extract, create).
#pragma once

#include <string>
#include <vector>

namespace cli {

// Runs "nist SUBCOMMAND ..." with the arguments after "nist". Exit status:
// 0 success, 1 a file could not be read or written or a transaction had
// faults, 2 a usage mistake (thrown as UsageError).
int command_nist(const std::vector<std::string> &args);

// For info: prints what a transaction file holds and returns true, or
// returns false when the file is no transaction (whatever its name).
bool print_transaction_info(const std::string &path, int &status);

}  // namespace cli
