// Placeholder until the Type-8 routines land.
extern "C" {
unsigned char *type8_decode_uncompressed(const unsigned char *, int, int, int) { return nullptr; }
unsigned char *type8_decode_group4(const unsigned char *, int, int, int) { return nullptr; }
int type8_encode_uncompressed(const unsigned char *, int, int, unsigned char **, int *) { return 0; }
int type8_encode_group4(const unsigned char *, int, int, unsigned char **, int *) { return 0; }
}
