// Whole-transaction jobs on files: writing every image record out as a
// picture file, and building a transaction from picture files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "imageio/convert.h"
#include "imageio/library_io.h"
#include "nist/writer.h"

namespace imageio {

struct ExtractOptions {
    int type = SavePng;       // save type of every output
    std::vector<int> records;  // positions to write; empty: every image record
    WsqSettings wsq;           // bitrate and comment of WSQ outputs (resolution: the record's)
    LoadOptions load;
};

struct ExtractedRecord {
    int position = 0;
    int type = 0;
    std::string file;    // the output written, or that would have been
    std::string reason;  // empty when written
    std::vector<std::string> warnings;
    bool ok() const { return reason.empty(); }
};

struct ExtractOutcome {
    std::string failure;  // the transaction itself could not be read
    std::vector<std::string> walk_warnings;
    std::vector<ExtractedRecord> records;
    bool clean() const;
};

// "NNN-typeT.ext": the record's position with three digits and its type.
std::string extracted_name(int position, int type, int save_type);

// Writes one file per image record of `input` into `folder` (made when
// missing), each through the atomic save path with the record's resolution.
// WSQ data written as WSQ is copied byte for byte. A record that cannot be
// decoded is reported and the others are still written.
ExtractOutcome extract_transaction(const std::filesystem::path &input, const std::filesystem::path &folder,
                                   const ExtractOptions &options);

struct CreateOptions {
    nist::Type1Fields type1;  // version, TOT, DAI, ORI, TCN, date; NSR and NTR come from the images
    std::vector<int> fgp;     // finger position of each image (default 0, unknown)
    LoadOptions load;
};

struct CreateOutcome {
    std::string reason;  // empty on success
    std::string failed_input;  // the input that could not be read, if that was the failure
    std::vector<std::string> warnings;
    bool ok() const { return reason.empty(); }
};

// Type-1 and one Type-14 record per input: WSQ inputs stored byte for byte
// as WSQ20 with their resolution, every other picture stored lossless as PNG
// (8-bit gray when all its pixels are gray, else 24-bit RGB) with its
// resolution (500 ppi when it states none).
CreateOutcome create_transaction(const std::filesystem::path &output, const std::vector<std::filesystem::path> &inputs,
                                 const CreateOptions &options);

}  // namespace imageio
