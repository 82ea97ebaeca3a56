// tests/issue/datafile_compare.h - whether two loaded datafiles hold the
// same objects: types, sizes, properties, the bytes of binary data, the
// bytes and sizes of "JPG " pictures (or both refused), the pixels of
// bitmaps (through datafile_picture), and nested datafiles alike, object by object. For the tests and
// the fuzz target of the mapped load against Allegro's own.
#ifndef PAGINOR_TESTS_DATAFILE_COMPARE_H
#define PAGINOR_TESTS_DATAFILE_COMPARE_H
#include <stdio.h>
#include <string.h>
#include <allegro.h>
#include "issue/jpeg.h"
#include "issue/jpeg_internal.h"

// The properties of two objects, in order.
inline int same_properties(const DATAFILE *a, const DATAFILE *b)
{
    const DATAFILE_PROPERTY *p = a->prop, *q = b->prop;
    if (!p || !q)
        return !p && !q;
    for (; p->type != DAT_END || q->type != DAT_END; p++, q++) {
        if (p->type != q->type || !p->dat || !q->dat || strcmp(p->dat, q->dat) != 0)
            return 0;
    }
    return 1;
}

inline int same_bitmap(BITMAP *a, BITMAP *b)
{
    if (a->w != b->w || a->h != b->h || bitmap_color_depth(a) != bitmap_color_depth(b))
        return 0;
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++)
            if (getpixel(a, x, y) != getpixel(b, x, y))
                return 0;
    return 1;
}

// The bitmap objects of two loads, through datafile_picture (a lazily held
// bitmap is converted here): the same size, depth and pixels, or neither
// has a picture. A converted picture of `x` is copied first, since asking
// for that of `y` may push it out of the cache.
inline int same_bitmap_objects(const DATAFILE *x, const DATAFILE *y)
{
    BITMAP *a = datafile_picture(x), *copy = NULL;
    if (a && is_lazy_bitmap(x->dat)) {
        copy = create_bitmap_ex(bitmap_color_depth(a), a->w, a->h);
        if (!copy)
            return 0;
        blit(a, copy, 0, 0, 0, 0, a->w, a->h);
        a = copy;
    }
    BITMAP *b = datafile_picture(y);
    int same = a && b ? same_bitmap(a, b) : !a && !b;
    if (copy)
        destroy_bitmap(copy);
    return same;
}

// The "JPG " objects of two loads: both refused, or the same bytes, size,
// width, height and depth.
inline int same_jpg(const void *a, const void *b)
{
    if (is_refused_picture(a) || is_refused_picture(b))
        return is_refused_picture(a) && is_refused_picture(b);
    const jpg_picture *p = (const jpg_picture *)a, *q = (const jpg_picture *)b;
    return p->size == q->size && p->width == q->width && p->height == q->height && p->depth == q->depth &&
           memcmp(p->data, q->data, p->size) == 0;
}

// 1 when `a` and `b` hold the same objects; else 0 with the first
// difference in `why` (`size` bytes, may be NULL).
inline int same_datafiles(const DATAFILE *a, const DATAFILE *b, char *why = NULL, size_t size = 0)
{
    int i = 0;
    for (; a[i].type != DAT_END && b[i].type != DAT_END; i++) {
        const DATAFILE *x = &a[i], *y = &b[i];
        const char *bad = NULL;
        if (x->type != y->type)
            bad = "type";
        else if (x->size != y->size)
            bad = "size";
        else if (!same_properties(x, y))
            bad = "properties";
        else if (!x->dat || !y->dat)
            bad = x->dat || y->dat ? "data" : NULL;
        else if (x->type == DAT_FILE)
            bad = same_datafiles((const DATAFILE *)x->dat, (const DATAFILE *)y->dat, why, size) ? NULL : "nested";
        else if (x->type == DAT_BITMAP)
            bad = same_bitmap_objects(x, y) ? NULL : "bitmap";
        else if (x->type == DAT_JPG && jpg_objects_ours())
            bad = same_jpg(x->dat, y->dat) ? NULL : "jpeg";
        else if (x->type == DAT_DATA || x->type == DAT_JPG)
            bad = memcmp(x->dat, y->dat, x->size) == 0 ? NULL : "bytes";
        if (bad) {
            if (why && strcmp(bad, "nested") != 0)
                snprintf(why, size, "object %d (%s): %s", i, get_datafile_property(x, DAT_NAME), bad);
            return 0;
        }
    }
    if (a[i].type != b[i].type) {
        if (why)
            snprintf(why, size, "object count differs at %d", i);
        return 0;
    }
    return 1;
}

#endif
