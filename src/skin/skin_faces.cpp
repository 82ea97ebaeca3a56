// src/skin/skin_faces.cpp - the faces of panel buttons that cannot act now:
// the skin's own pictures, or the panel under the button darkened.
#include <allegro.h>
#include "skin/skin.h"

// Made once per skin and per slot; the skin they were made for.
static BITMAP *faces[SKIN_SLOTS];
static const DATAFILE *faces_skin;

// The faces are copies of their own: those of a skin released since go.
static void release_faces(void)
{
    for (int i = 0; i < SKIN_SLOTS; i++) {
        if (faces[i])
            destroy_bitmap(faces[i]);
        faces[i] = NULL;
    }
}

// The part of the frame the area covers, within the screen: columns x1 to
// x2 and rows y1 to y2, as its sprites are drawn at x1, y1.
static int area_box(const area_rect *a, int *x, int *y, int *w, int *h)
{
    BITMAP *bg = skin_bitmap(SKIN_BACKGROUND);
    if (!bg)
        return 0;
    int x1 = a->x1 < 0 ? 0 : a->x1, y1 = a->y1 < 0 ? 0 : a->y1;
    int x2 = a->x2 >= bg->w ? bg->w - 1 : a->x2, y2 = a->y2 >= bg->h ? bg->h - 1 : a->y2;
    if (x2 < x1 || y2 < y1)
        return 0;
    *x = x1;
    *y = y1;
    *w = x2 - x1 + 1;
    *h = y2 - y1 + 1;
    return 1;
}

// The background with the panel overlay over it, in the area, each pixel
// at a little under half its brightness.
static BITMAP *darkened_panel(const area_rect *a)
{
    int x, y, w, h;
    if (!area_box(a, &x, &y, &w, &h))
        return NULL;
    BITMAP *b = create_bitmap(w, h);
    if (!b)
        return NULL;
    blit(skin_bitmap(SKIN_BACKGROUND), b, x, y, 0, 0, w, h);
    masked_blit(skin_bitmap(SKIN_OVERLAY), b, x, y, 0, 0, w, h);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            int c = getpixel(b, i, j);
            putpixel(b, i, j, makecol(getr(c) * 2 / 5, getg(c) * 2 / 5, getb(c) * 2 / 5));
        }
    return b;
}

BITMAP *skin_dimmed_face(int own_slot, int hover_slot, const area_rect *area, int *x, int *y)
{
    if (own_slot < 0 || own_slot >= SKIN_SLOTS || !skin_data)
        return NULL;
    if (faces_skin != skin_data) {
        // Another skin: the faces of the one before are not its own.
        release_faces();
        faces_skin = skin_data;
    }
    int w = 0, h = 0, bx, by;
    if (!area_box(area, &bx, &by, &w, &h))
        return NULL;
    // A picture of the skin counts as the button's own face only when it is
    // as large as the button's hover sprite (or the area, without one): a
    // slot that old skins fill with anything else stays unused.
    BITMAP *own = skin_bitmap(own_slot), *hover = skin_bitmap(hover_slot);
    int want_w = hover ? hover->w : w, want_h = hover ? hover->h : h;
    if (own && own->w == want_w && own->h == want_h) {
        *x = area->x1;
        *y = area->y1;
        return own;
    }
    if (!faces[own_slot])
        faces[own_slot] = darkened_panel(area);
    *x = bx;
    *y = by;
    return faces[own_slot];
}
