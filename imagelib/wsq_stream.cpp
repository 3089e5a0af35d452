// Placeholder until the WSQ codec lands.
#include "imagelib/imagelib.h"

extern "C" int wsq_stream_encode(const unsigned char *, int, int, double, int, const char *,
                                 unsigned char **, int *) {
    return -1;
}
extern "C" int wsq_stream_decode(const unsigned char *, int, unsigned char **out_gray,
                                 int *out_width, int *out_height, int *out_ppi, char **) {
    *out_gray = nullptr;
    *out_width = 0;
    *out_height = 0;
    *out_ppi = -1;
    return -1;
}
