// src/skin/skin_faces.cpp - the faces of panel buttons that cannot act now:
// the skin's own pictures, or the panel under the button darkened.
#include <allegro.h>
#include "skin/skin.h"

// Made once per skin and per slot; the skin they were made for.
static BITMAP *faces[SKIN_SLOTS];
static const DATAFILE *faces_skin;
static int faces_generation = -1;

// The faces are copies of their own: those of a skin released since go.
static void release_faces(void)
{
    for (int i = 0; i < SKIN_SLOTS; i++) {
        if (faces[i])
            destroy_bitmap(faces[i]);
        faces[i] = NULL;
    }
}

// The part of the frame a button's face covers, within the screen: its
// hover sprite's size from the area's x1, y1 where it draws it, or else
// x2 - x1 by y2 - y1 pixels from there.
static int area_box(const area_rect *a, int hover_slot, int *x, int *y, int *w, int *h)
{
    BITMAP *bg = skin_bitmap(SKIN_BACKGROUND), *hover = skin_bitmap(hover_slot);
    if (!bg)
        return 0;
    int fw = hover ? hover->w : a->x2 - a->x1, fh = hover ? hover->h : a->y2 - a->y1;
    int x1 = a->x1 < 0 ? 0 : a->x1, y1 = a->y1 < 0 ? 0 : a->y1;
    int x2 = a->x1 + fw - 1, y2 = a->y1 + fh - 1;
    if (x2 >= bg->w)
        x2 = bg->w - 1;
    if (y2 >= bg->h)
        y2 = bg->h - 1;
    if (x2 < x1 || y2 < y1)
        return 0;
    *x = x1;
    *y = y1;
    *w = x2 - x1 + 1;
    *h = y2 - y1 + 1;
    return 1;
}

// True when (x, y) lies on the rectangle (its border included) of a panel
// button other than the one of `a`.
static int on_other_button(const area_rect *a, int x, int y)
{
    const area_rect *all[] = { &up_area, &down_area, &left_area, &right_area, &menu_area,
                               &setup_area, &help_area, &exit_area, &music_area, &save_area };
    for (const area_rect *o : all)
        if (o != a && o->x1 <= x && x <= o->x2 && o->y1 <= y && y <= o->y2)
            return 1;
    return 0;
}

// The background with the panel overlay over it, in the area, each pixel
// of the button (the hover sprite's shape, or the whole box) at a little
// under half its brightness.
static BITMAP *darkened_panel(const area_rect *a, int hover_slot)
{
    int x, y, w, h;
    if (!area_box(a, hover_slot, &x, &y, &w, &h))
        return NULL;
    BITMAP *b = create_bitmap(w, h);
    if (!b)
        return NULL;
    blit(skin_bitmap(SKIN_BACKGROUND), b, x, y, 0, 0, w, h);
    masked_blit(skin_bitmap(SKIN_OVERLAY), b, x, y, 0, 0, w, h);
    // Only the button's own shape, where its hover sprite has one, and not
    // where a face reaches onto a neighbour's rectangle.
    BITMAP *hover = skin_bitmap(hover_slot);
    int dx = x - a->x1, dy = y - a->y1;
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            if (hover && getpixel(hover, i + dx, j + dy) == bitmap_mask_color(hover))
                continue;
            if (on_other_button(a, x + i, y + j))
                continue;
            int c = getpixel(b, i, j);
            putpixel(b, i, j, makecol(getr(c) * 2 / 5, getg(c) * 2 / 5, getb(c) * 2 / 5));
        }
    return b;
}

BITMAP *skin_dimmed_face(int own_slot, int hover_slot, const area_rect *area, int *x, int *y)
{
    if (own_slot < 0 || own_slot >= SKIN_SLOTS || !skin_data)
        return NULL;
    if (faces_skin != skin_data || faces_generation != skin_generation) {
        // Another skin: the faces of the one before are not its own.
        release_faces();
        faces_skin = skin_data;
        faces_generation = skin_generation;
    }
    int w = 0, h = 0, bx, by;
    if (!area_box(area, hover_slot, &bx, &by, &w, &h))
        return NULL;
    // A picture of the skin counts as the button's own face only when it is
    // as large as the button's hover sprite (or the area, without one): a
    // slot that old skins fill with anything else stays unused.
    BITMAP *own = skin_bitmap(own_slot), *hover = skin_bitmap(hover_slot);
    int want_w = hover ? hover->w : area->x2 - area->x1, want_h = hover ? hover->h : area->y2 - area->y1;
    if (own && own->w == want_w && own->h == want_h) {
        *x = area->x1;
        *y = area->y1;
        return own;
    }
    if (!faces[own_slot])
        faces[own_slot] = darkened_panel(area, hover_slot);
    *x = bx;
    *y = by;
    return faces[own_slot];
}
