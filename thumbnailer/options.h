// The thumbnailer's command line, read the same way by the program and by
// its Qt helper.
#pragma once

#include <string>

namespace thumbnail {

struct Options {
    int size = 0;
    std::string input;
    std::string output;
};

// -1 when the run goes on with `options`; otherwise the exit status (help or
// version shown: 0; a usage mistake, reported on stderr: 2).
int parse_arguments(int argc, char **argv, Options &options);

}  // namespace thumbnail
