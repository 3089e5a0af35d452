#pragma once
// NISTCOM comment: the name-value text every written WSQ file carries in
// its first comment segment (size, depth, resolution, compression, bitrate).
#include "wsq/cursor.h"
#include "wsq/fet.h"

namespace wsq {

// Sets the common entries, creating the list when *onistcom is empty.
int combine_nistcom(FetPtr *onistcom, int w, int h, int d, int ppi, int lossyflag);
// combine_nistcom, then the WSQ entries.
int combine_nistcom_wsq(FetPtr *onistcom, int w, int h, int d, int ppi, int lossyflag, float r_bitrate);
// Writes the NISTCOM segment and, for a comment that is not itself a
// NISTCOM text, a second comment segment with it. comment may be null.
int putc_nistcom(const char *comment, int w, int h, int d, int ppi, int lossyflag, float r_bitrate,
                 OutputBuffer &out);
// The file's NISTCOM list, or an empty pointer when none precedes the first block.
int getc_nistcom(FetPtr *onistcom, const unsigned char *idata, int ilen);
// Resolution from the NISTCOM list; -1 when there is none or the entry has no value.
int getc_ppi_from_nistcom(int *oppi, const unsigned char *idata, int ilen);

}  // namespace wsq
