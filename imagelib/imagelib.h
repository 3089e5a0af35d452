/*
 * Lorimel image file library: the flat interface.
 *
 * Every image format the viewer does not leave to Qt is read and written
 * through these functions: WSQ, JPEG 2000 (JP2/JPC), binary PBM/PGM/PPM,
 * SGI RGB, TGA, PCX, PSD, GIF, IFF ILBM, CEL/FLI/FLC and headerless Type-8
 * signature data.
 *
 * Conventions
 * - A planar image is three planes of width x height bytes (red, then green,
 *   then blue), rows top to bottom, no padding; 3 x width x height < 2^31.
 * - A gray image is one such plane.
 * - Paths are UTF-8.
 * - Failures are integer statuses; a diagnostic line goes to stderr.
 * - Library state (WSQ parameters, Type-8 parameters, result buffers) belongs
 *   to the calling thread: one thread sees one consistent set, and separate
 *   threads may convert different images at the same time.
 * - Buffers returned by load_image_file and the Type-8 decoders are owned by
 *   the library and stay valid until the next call of the same kind on the
 *   same thread. Buffers handed out by wsq_stream_encode, wsq_stream_decode and
 *   the Type-8 encoders come from malloc and belong to the caller (free()).
 */
#ifndef LORIMEL_IMAGELIB_H
#define LORIMEL_IMAGELIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* Format codes of save_image_file. */
enum {
    IMAGELIB_FORMAT_WSQ = 1,
    IMAGELIB_FORMAT_BMP = 2,
    IMAGELIB_FORMAT_TIFF = 3,
    IMAGELIB_FORMAT_PNG = 4,
    IMAGELIB_FORMAT_JPEG = 5,
    IMAGELIB_FORMAT_SGI_RGB = 6,
    IMAGELIB_FORMAT_TGA = 7,
    IMAGELIB_FORMAT_JP2 = 8,
    IMAGELIB_FORMAT_JPC = 9,
    IMAGELIB_FORMAT_PBM = 10,
    IMAGELIB_FORMAT_PGM = 11,
    IMAGELIB_FORMAT_PPM = 12
};

/* Loads a file by its extension. Returns 1 on success (width and height 0
 * when a raster reader could not make sense of the file), 8 when the path has
 * no extension (outputs untouched), a negative code on failure. *planar points
 * into a library-owned buffer. */
int load_image_file(const char *path, int *width, int *height, unsigned char **planar);

/* Saves a planar image with format code 1-12. Returns 1 on success (codes 2-5
 * write nothing: the application writes those formats), 0 for an unknown
 * code, a negative code on failure. The code's extension is appended when the
 * path's extension differs from it. */
int save_image_file(const char *path, int format, int width, int height,
                    const unsigned char *planar);

/* WSQ bytes <-> gray image in memory, without touching the stored parameters.
 * wsq_stream_encode: 0 on success, the encoder's negative code otherwise.
 * wsq_stream_decode: 1 on success, the decoder's negative code otherwise;
 * *comment holds NULL or a string allocated by the library (malloc) and is
 * replaced whenever the data carries a comment segment. */
int wsq_stream_encode(const unsigned char *gray, int width, int height, double bitrate,
                      int ppi, const char *comment, unsigned char **out_bytes,
                      int *out_length);
int wsq_stream_decode(const unsigned char *bytes, int length, unsigned char **out_gray,
                      int *out_width, int *out_height, int *out_ppi, char **comment);

/* WSQ parameters used by saving and reported by loading. */
void set_wsq_bitrate(double bitrate);
double get_wsq_bitrate(void);
void set_wsq_ppi(int ppi);
int get_wsq_ppi(void);
void set_wsq_comment(const char *comment);
const char *get_wsq_comment(void);
int get_wsq_implementation_number(void);

/* Type-8 signature data. compression: 0 uncompressed, 1 Group 4 facsimile. */
void set_type8_params(int width, int height, int compression);
unsigned char *type8_decode_uncompressed(const unsigned char *data, int length, int width,
                                         int height);
unsigned char *type8_decode_group4(const unsigned char *data, int length, int width,
                                   int height);
int type8_encode_uncompressed(const unsigned char *gray, int width, int height,
                              unsigned char **holder, int *out_length);
int type8_encode_group4(const unsigned char *gray, int width, int height,
                        unsigned char **holder, int *out_length);

#ifdef __cplusplus
}
#endif

#endif /* LORIMEL_IMAGELIB_H */
