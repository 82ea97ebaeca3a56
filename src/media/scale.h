// src/media/scale.h - scaling the 640x480 page for the screen: the size
// that fits a window (any factor, or whole factors only), nearest-neighbour
// copying of pixels into square blocks for whole factors, and the sharp
// filter for any factor.
#ifndef PAGINOR_MEDIA_SCALE_H
#define PAGINOR_MEDIA_SCALE_H

enum { SCALE_MAX = 16 };

// The largest whole factor k at which a page of page_w x page_h fits into
// w x h; 1 at least (a smaller window shows part of the page); at most
// `limit` when limit is above 0, and never above SCALE_MAX.
int fit_factor(int w, int h, int page_w, int page_h, int limit);

// Copies w x h pixels of `bytes` bytes each (1 to 4) from src (rows
// src_pitch bytes apart) to dst (rows dst_pitch apart), each pixel becoming
// a k x k block: dst receives w*k x h*k pixels. k from 1 to SCALE_MAX.
void scale_pixels(const unsigned char *src, int src_pitch, unsigned char *dst, int dst_pitch,
                  int w, int h, int bytes, int k);

// The largest screen extent the sharp filter serves.
enum { SCALED_MAX = 640 * SCALE_MAX };

// The page's size on screen inside w x h: with `whole`, page_w*k x page_h*k
// for k = fit_factor; otherwise the largest size of the page's shape that
// fits (one side fills the area, the other rounded down), at most `limit`
// times the page when limit is above 0 and never above SCALE_MAX times.
// Never below the page itself (a smaller window shows part of the page).
void fit_size(int w, int h, int page_w, int page_h, int limit, int whole, int *out_w, int *out_h);

// The sharp filter's weights along one axis, from src_n page pixels to
// dst_n screen pixels: screen pixel x is page pixel from[x] with weight
// weight[x] of 256, and page pixel from[x] + 1 with the rest.
struct sharp_axis {
    int src_n, dst_n;
    int from[SCALED_MAX];
    unsigned short weight[SCALED_MAX];
    // For a screen pixel of weight 256: how many screen pixels from it on
    // (itself included) are page pixel from[x] alone.
    unsigned char run[SCALED_MAX];
    // By page pixel: the first screen pixel that is page pixel i alone
    // (from[x] == i), how many follow it alone (pure[i] with it), and the
    // weight of i in the screen pixel after them (256: none mixes, that
    // pixel is page pixel i + 1's). `stores`: four-pixel stores that cover
    // the longest pure run.
    int start[SCALED_MAX + 1];
    unsigned char pure[SCALED_MAX];
    unsigned short edge[SCALED_MAX];
    int stores;
};
// Fills `a` for src_n -> dst_n (src_n <= dst_n <= SCALED_MAX); 0 otherwise,
// `a` unchanged.
int sharp_axis_make(sharp_axis *a, int src_n, int dst_n);
// The page pixel under screen pixel `screen`.
int sharp_to_page(const sharp_axis *a, int screen);
// The screen pixels [*first, *end) that page pixels [from, from + n) reach.
void sharp_span(const sharp_axis *a, int from, int n, int *first, int *end);

// Screen pixels [x0, x1) x [y0, y1) of the page src (pixels of `bytes`
// bytes, rows src_pitch apart) scaled by ax and ay, written into dst (its
// pixel (0, 0) at dst, rows dst_pitch apart). 16-bit pixels mix as 5-6-5,
// or 5-5-5 when green_mask is 0x3e0; 8-bit ones (a palette) take the page
// pixel covering most. One caller at a time (see scale_sharp_with).
void scale_sharp(const unsigned char *src, int src_pitch, unsigned char *dst, int dst_pitch,
                 const sharp_axis *ax, const sharp_axis *ay, int x0, int y0, int x1, int y1, int bytes,
                 unsigned green_mask);
// Changes screen row y's pixels [x0, x1) (row[0] is pixel x0) before they
// are stored.
typedef void (*sharp_row_patch)(void *ctx, int y, unsigned char *row, int x0, int x1);
// scale_sharp, each screen row given to `patch` (when not NULL) before it
// is stored: what the patch lays over the row costs no second write.
void scale_sharp_patched(const unsigned char *src, int src_pitch, unsigned char *dst, int dst_pitch,
                         const sharp_axis *ax, const sharp_axis *ay, int x0, int y0, int x1, int y1,
                         int bytes, unsigned green_mask, sharp_row_patch patch, void *ctx);
// Makes screen row y's pixels [x0, x1) in `out` (pixel x0) from `row`, the
// filter's pixels, and whatever it lays over them.
typedef void (*sharp_row_compose)(void *ctx, int y, const unsigned char *row, unsigned char *out, int x0, int x1);
// What scale_sharp_with does besides scaling: `patch` (when not NULL) is
// given screen rows [patch_y0, patch_y1) only; `stream` 0 stores the rows
// through the cache (they are read again soon), 1 sends them to memory.
struct sharp_options {
    int stream;
    sharp_row_patch patch;
    void *ctx;
    int patch_y0, patch_y1;
    // In place of patch (when not NULL): rows [patch_y0, patch_y1) are
    // made by it into a row that stays in the cache, then stored.
    sharp_row_compose compose;
};
// Stores n bytes of a row that is not read again soon: whole 16-byte
// vectors with streaming stores, which go to memory without first reading
// it into the cache. Call scale_put_done after the last.
void scale_put_row(unsigned char *d, const unsigned char *s, size_t n);
void scale_put_done(void);
// scale_sharp with those options. A patch may itself call the scalers once
// (one level deep): each level has its own line buffers.
void scale_sharp_with(const unsigned char *src, int src_pitch, unsigned char *dst, int dst_pitch,
                      const sharp_axis *ax, const sharp_axis *ay, int x0, int y0, int x1, int y1, int bytes,
                      unsigned green_mask, const sharp_options *o);

#endif
