// src/issue/jpeg_internal.h - the JPEG decoder's state and steps, shared by
// jpeg.cpp and the tests that look inside it.
#ifndef PAGINOR_ISSUE_JPEG_INTERNAL_H
#define PAGINOR_ISSUE_JPEG_INTERNAL_H
#include <allegro.h>
#include <stdint.h>

enum {
    JPG_HUFF_TABLE_SIZE = 256,                       // entries of one Huffman table
    JPG_HUFF_ENTRIES = 4 * JPG_HUFF_TABLE_SIZE,      // DC 0, DC 1, AC 0, AC 1
    JPG_FAST_BITS = 10,                              // codes this short are found by one look-up
    JPG_HEADER_LIMIT = 10000,                        // the scan header must start within this
    JPG_MAX_PIXELS = 16 * 1024 * 1024                // larger pictures are refused
};

// Bits of jpg_state.seen, one per kind of segment met.
enum {
    JPG_SEEN_SOF = 0x1,
    JPG_SEEN_DHT = 0x2,
    JPG_SEEN_SOI = 0x4,
    JPG_SEEN_SOS = 0x8,
    JPG_SEEN_DQT = 0x10,
    JPG_SEEN_JFIF = 0x20,
    JPG_SEEN_DRI = 0x40,
    JPG_SEEN_NEEDED = 0x3f
};

// Results of the segment parsers: 0 is success.
enum {
    JPG_OK = 0,
    JPG_DQT_BAD_TABLE = 1,       // 16-bit entries or a table number above 1
    JPG_SOF_PRECISION = 2,       // samples of other than 8 bits
    JPG_SOS_COUNT = 2,           // a scan of other than 1 or 3 components
    JPG_SOS_IDENT = 3,           // a scan component identifier outside 1..3
    JPG_BAD_TABLE_NUMBER = 4,    // a Huffman or quantization table number above 1
    JPG_BAD_HUFFMAN = 5,         // more than 256 symbols, or codes too long for their length
    JPG_CUT_SHORT = 6            // the segment runs past the end of the data
};

// One entry of a Huffman table, in the order of the DHT segment.
struct jpg_huff_entry {
    int code;
    int value;
    int length;    // 0: no symbol
};

// Look-up form of one Huffman table, built from its entries.
enum { JPG_CODED_EOB = 0x1000 };
struct jpg_huff_lookup {
    uint16_t fast[1 << JPG_FAST_BITS];   // (length << 8) | value, 0 when the code is longer
    // A code and its magnitude bits at once, where both fit in the look-up
    // bits: value * 65536 + (run << 8) + bits taken; JPG_CODED_EOB | code
    // length for an AC table's end of block; 0 when they do not fit.
    int32_t coded[1 << JPG_FAST_BITS];
    int maxcode[18];                      // last code of each length, -1 if none
    int mincode[17];                      // first code of each length
    int first[17];                        // entry index of the first code of each length
};

// One picture's decoder state: zeroed at the start of every decode and
// passed to every step.
struct jpg_state {
    const unsigned char *data;   // first byte of the JPEG data
    long size;                   // bytes of JPEG data; nothing past them is read
    long pos;                    // header scan: next byte to look at; scan: next byte to fetch
    int width, height;
    int scan_components;         // 1 or 3
    jpg_huff_entry huffman[JPG_HUFF_ENTRIES];   // index = class * 512 + table * 256 + n
    int quant[2][64];            // natural (row-major) order
    int luma_sampling;           // horizontal times vertical factor of component 1
    int sampling_h[4], sampling_v[4];   // per component identifier 1..3
    int quant_table[4];          // per component identifier, from the frame header
    int dc_table[4], ac_table[4];       // per component identifier, from the scan header
    int frame_ids;               // bit n set: the frame has component n (1..3)
    int scan_ids[3];             // component identifiers in scan order
    int seen;                    // JPG_SEEN_* bits
    int restart_interval;        // MCUs between restart markers; 0: none
    int headers_only;            // the header scan builds no look-up tables
    int lookups_built;           // bit t set: lookup[t] was built
    jpg_huff_lookup lookup[4];

    // Entropy-coded bits: `buf` holds `bits` bits, next bit highest. The last
    // `fake` of them are zeros added past a marker or past the end of data.
    uint64_t buf;
    int bits;
    int fake;
    int stopped;                 // filling stopped: 1 at a restart marker, 2 at another marker or the end
    int overrun;                 // bits were taken past that stop
};

// Segment parsers: start with `pos` on the marker code, leave it after what
// they read. Return JPG_OK or one of the codes above.
int read_sof0(jpg_state *s);
int read_dht(jpg_state *s);
int read_dqt(jpg_state *s);
int read_sos(jpg_state *s);

// Sets up the bit reader at `pos`, the first byte of entropy-coded data.
void start_bits(jpg_state *s);
// Takes n (0..16) bits as an unsigned number, first bit highest.
int get_bits(jpg_state *s, int n);

// One symbol from Huffman table `table` (0, 1: DC; 2, 3: AC). Returns the
// symbol, -1 when no code of up to 16 bits matches, -2 when only the fill
// bits before a restart marker are left. huffman_decode uses look-up tables,
// huffman_decode_linear searches the entries; both give the same results.
int huffman_decode(jpg_state *s, int table);
int huffman_decode_linear(jpg_state *s, int table);

// Decodes one block into 64 samples (row-major): DC against `*prediction`
// (updated), AC, then the inverse transform with quantization table `quant`.
// A missing AC code gives a white X on black instead (no transform).
void decode_block(jpg_state *s, int *block, int dc_table, int ac_table, int quant, int *prediction);
// Inverse transform of 64 coefficients (natural order) into samples,
// dequantizing with `quant` (products limited to -32768..32767). Samples
// are not limited to 0..255.
void do_idct(int *block, const int *quant);
// The transform of 64 dequantized coefficients (natural order) into 64
// samples (row major, not limited to 0..255; `out` may be `coef`): eight
// columns at once with SSE2 where the processor has it, else
// jpg_idct_portable, which gives the same samples.
void jpg_idct(const int16_t *coef, int16_t *out);
void jpg_idct_portable(const int16_t *coef, int16_t *out);
// jpg_idct of coefficients that are 0 outside rows 0..3 and columns 0..3
// (most blocks of real pictures): the same samples, with the zero terms
// left out.
void jpg_idct_4x4(const int16_t *coef, int16_t *out);

// A colour result cut toward zero and limited to 0..255.
int limit_color(double value);
// JFIF conversion of one pixel's samples into rgb[0..2].
void ycc_to_rgb(int y, int cb, int cr, int *rgb);

// The colour terms of one chrominance sample: whole numbers that, added to
// a luminance sample and limited, give ycc_to_rgb's results when `exact` is
// set; otherwise the samples themselves, for the floating form.
struct jpg_chroma_terms {
    int ir, ig, ib;
    int exact;
    int cb, cr;
};
void make_chroma_terms(int cb, int cr, jpg_chroma_terms *t);
// The whole-number terms ir, ig, ib of eight chrominance pairs (each sample
// 0..255) as the decoder computes them eight at a time (with SSE2, by
// multiplication); for a pair whose make_chroma_terms has `exact` set they
// are that function's terms.
void jpg_chroma_terms8(const int16_t *cb, const int16_t *cr, int16_t *ir, int16_t *ig, int16_t *ib);

// Luminance outside JPG_EXACT_Y_MIN..JPG_EXACT_Y_MAX saturates every channel,
// whichever the chrominance: it is brought to the nearer end first.
enum { JPG_EXACT_Y_MIN = -512, JPG_EXACT_Y_MAX = 767, JPG_LIMIT_OFFSET = 768, JPG_LIMIT_SIZE = 2048 };
// jpg_limit[JPG_LIMIT_OFFSET + v] is v limited to 0..255, for v in -768..1279
// (JPG_LIMIT_SIZE entries).
extern const unsigned char *const jpg_limit;

// The pixel of luminance `y` with the terms of its chrominance sample, which
// must have `exact` set, as red, green, blue at rgb[ri], rgb[gi], rgb[bi].
static inline void convert_exact(int y, const jpg_chroma_terms *t, unsigned char *rgb, int ri, int gi, int bi)
{
    y = y < JPG_EXACT_Y_MIN ? JPG_EXACT_Y_MIN : y > JPG_EXACT_Y_MAX ? JPG_EXACT_Y_MAX : y;
    const unsigned char *lim = jpg_limit + JPG_LIMIT_OFFSET + y;
    rgb[ri] = lim[t->ir];
    rgb[gi] = lim[t->ig];
    rgb[bi] = lim[t->ib];
}

// ycc_to_rgb of luminance `y` with the terms of its chrominance sample.
static inline void convert_with_terms(int y, const jpg_chroma_terms *t, int *rgb)
{
    if (t->exact) {
        unsigned char b[3];
        convert_exact(y, t, b, 0, 1, 2);
        rgb[0] = b[0];
        rgb[1] = b[1];
        rgb[2] = b[2];
        return;
    }
    ycc_to_rgb(y, t->cb, t->cr, rgb);
}

// load_memory_jpg with its own bound on width * height.
BITMAP *decode_jpg(const unsigned char *data, long size, RGB *palette, long max_pixels);
// The header scan of decode_jpg alone: zeroes `s`, reads every segment up to
// the scan header and checks the layout and the size against `max_pixels`.
// Returns 1 when decode_jpg would decode the picture, 0 when it refuses it
// (all its refusals but a bitmap that cannot be had).
int read_jpg_headers(jpg_state *s, const unsigned char *data, long size, long max_pixels);

// What a cached picture is made from.
enum {
    PICTURE_JPEG,      // JPEG bytes, decoded
    PICTURE_STORED_24  // a stored 24-bit bitmap's pixels (red, green, blue bytes), converted to 24 or 32 bits
};

// A picture of the cache: the object of a "JPG " datafile entry whose
// picture the decoder takes, or the picture of a lazy_bitmap.
struct jpg_picture {
    const unsigned char *data;   // the JPEG bytes or the stored pixels: from _al_malloc, or in a datafile's mapping
    long size;
    int owns_data;               // the bytes are from _al_malloc and go with the object
    int kind;                    // PICTURE_JPEG or PICTURE_STORED_24
    int width, height;           // from the frame header or the bitmap's header
    int depth;                   // colour depth to decode to, fixed when the object loads
    int r_shift, g_shift, b_shift;   // PICTURE_STORED_24: the pixel format of `depth` when the object loaded
    BITMAP *bitmap;              // the decoded picture while it is in the cache, else NULL
    jpg_picture *newer, *older;  // cache order: most recently used first
};

// Where a BITMAP holds its width, which is never negative, a lazy_bitmap
// holds this: the two are told apart by their first int.
enum { LAZY_BITMAP_MARK = -1 };

// The object of a bitmap entry of a mapped load whose pixels stay in the
// mapping and are converted when first asked for (make_lazy_bitmap).
struct lazy_bitmap {
    int mark;                    // LAZY_BITMAP_MARK
    int available;               // 0 for the placeholder of a record that could not be had
    jpg_picture picture;
};

// The object for `size` bytes of JPEG data at `data` (from _al_malloc):
// a jpg_picture that takes the bytes, or the refused placeholder (the bytes
// freed) when read_jpg_headers refuses them with `max_pixels`. Never NULL.
void *make_jpg_object(unsigned char *data, long size, long max_pixels);
// Bound of the cache in bytes of pixels (JPG_CACHE_BYTES at start); what
// is over it goes at once. For tests.
void set_jpg_cache_limit(long bytes);
// Bytes of pixels and number of pictures in the cache.
long jpg_cache_bytes(void);
int jpg_cache_count(void);

// Zig-zag position -> natural (row-major) index.
extern const unsigned char jpg_zigzag[64];

#endif
