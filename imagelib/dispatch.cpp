// Placeholder until the format dispatcher lands: every load and save fails.
#include "imagelib/imagelib.h"

extern "C" int load_image_file(const char *, int *, int *, unsigned char **) { return -2; }
extern "C" int save_image_file(const char *, int, int, int, const unsigned char *) { return 0; }
