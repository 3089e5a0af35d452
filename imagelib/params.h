// Library-internal access to the stored WSQ and Type-8 parameters.
#pragma once

namespace imagelib {

// Bits per pixel handed to the WSQ encoder on save.
int wsq_sample_depth();

void set_wsq_implementation_number(int number);

// Replaces the stored comment with a string the caller allocated with malloc;
// the library takes ownership and frees the previous one.
void adopt_wsq_comment(char *comment);

struct Type8Params {
    int width;
    int height;
    int compression;
};
Type8Params type8_params();

}  // namespace imagelib
