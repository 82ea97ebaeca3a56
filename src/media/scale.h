// src/media/scale.h - whole-number scaling of the 640x480 page for the
// screen: the factor that fits a window, and nearest-neighbour copying of
// pixels into square blocks.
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

#endif
