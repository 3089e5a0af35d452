// Conversions between the gray formats the library both reads and writes (WSQ
// and binary PGM) on one 8-bit plane: the file is read once, a PGM plane is
// used where it lies in the file's bytes, a WSQ file is decoded straight into
// its plane, and the writer takes that plane as it is. The planar route
// (three copies of each value, then their mean) gives the same values, so the
// bytes written are those of every other route.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "imageio/convert.h"
#include "wsq/malloc_ptr.h"

namespace imageio {

// Whether a conversion of input into output as save type `type` is one of
// those: a WSQ or PGM input, save type 1 (WSQ) or 11 (PGM), no Qt involved.
bool gray_conversion_applies(const std::string &input, const std::string &output, int type);

// The gray route, with `general` (the codecs the conversion would use
// otherwise) taking over for whatever it does not handle: an input the
// planar reader would answer differently (an empty image, a failed read or
// decode) is read by `general`, which then writes the output too.
class GrayCodecs : public ConversionCodecs {
public:
    explicit GrayCodecs(ConversionCodecs &general) : general_(general) {}
    library::LoadFacts load(const std::filesystem::path &input, const LoadOptions &options) override;
    library::SaveOutcome save(const std::filesystem::path &output, int type, const SaveOptions &options) override;

private:
    ConversionCodecs &general_;
    bool general_loaded_ = false;
    wsq::MallocPtr<unsigned char> file_;     // the input's bytes
    wsq::MallocPtr<unsigned char> decoded_;  // a WSQ input's pixels
    std::vector<unsigned char> scaled_;      // a PGM input's values when not bytes of 0-255
    const unsigned char *plane_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace imageio
