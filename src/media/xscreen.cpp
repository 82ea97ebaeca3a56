// src/media/xscreen.cpp - the scaled window on X11. The library's windowed
// driver draws the 640x480 screen into its own XImage (converted to the
// desktop's pixel format) and hands every changed rectangle to a redraw
// hook; ours scales that rectangle into an image of our own (in square
// blocks at a whole factor, with the sharp filter at any other) and sends
// it to the drawing window. The drawing window is a child of the managed window:
// we size it to the scaled page and centre it, so the black border around
// it is the managed window's own background, and the desktop's pointer
// shows over it (the library hides the pointer only in the drawing window).
//
// Input: the library reads X events in its background thread through an
// input hook. Ours takes the same batch of events first, rewrites pointer
// positions from window to page pixels (and leaves out pointer events over
// the border), notes the managed window's size, handles the mode keys, puts
// the batch back in order and lets the library's own handler read it. All of
// it runs under the library's X lock, so the layout is only ever read and
// changed by one thread at a time.
#include <allegro.h>
#include "media/xscreen.h"
#include "media/scale.h"
#include "media/scale_text.h"

volatile int screen_window = 0;
int scale_limit = 0;
int scale_whole = 0;
volatile int window_closed = 0;

#ifdef ALLEGRO_WITH_XWINDOWS
#include <stddef.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <stdlib.h>
#include <string.h>
#include <xalleg.h>
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XShm.h>

// The library reads at most this many events per pass (and one more when
// the last is a key release).
enum { EVENT_BATCH = 50 };

// An event type the library's handler passes over: rewritten events that
// must not reach it become this.
enum { IGNORED_EVENT = NoExpose };

static struct {
    int open;
    scaled_layout layout;
    int max_w, max_h;          // the image holds the page at this size
    sharp_axis ax, ay;         // the sharp filter's weights at the layout's size
    XImage *image;             // the scaled page, in the desktop's format
    int text_format_ok;        // its pixels are the page's: text can be laid over it
    int use_shm;
    XShmSegmentInfo shm;
    int frame_l, frame_r, frame_t, frame_b;   // the window manager's frame, last seen
    // The page as the scaled image shows it (valid when shown_ok, for the
    // page size shown_w x shown_h and the text state shown_text, 0: none).
    unsigned char shown_page[PAGE_H][PAGE_W * 4];
    int shown_ok, shown_w, shown_h, shown_text;
    int shown_ty1, shown_ty2;   // the page rows of the text it laid
    void (*old_redrawer)(int, int, int, int);
    void (*old_input)(void);
} xs;

static Atom atom(const char *name)
{
    return XInternAtom(_xwin.display, name, False);
}

// Reads up to `n` CARDINALs of `prop` on `w` into `out`; returns how many.
static int read_cardinals(Window w, const char *prop, long *out, int n)
{
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char *data = NULL;
    if (XGetWindowProperty(_xwin.display, w, atom(prop), 0, n, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) != Success || !data)
        return 0;
    int got = 0;
    if (type == XA_CARDINAL && format == 32) {
        for (unsigned long i = 0; i < count && (int)i < n; i++)
            out[got++] = ((long *)data)[i];
    }
    XFree(data);
    return got;
}

static int window_manager_running(void)
{
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char *data = NULL;
    Window root = DefaultRootWindow(_xwin.display);
    int found = XGetWindowProperty(_xwin.display, root, atom("_NET_SUPPORTING_WM_CHECK"), 0, 1,
                                   False, XA_WINDOW, &type, &format, &count, &after, &data)
        == Success && data && count == 1;
    if (data)
        XFree(data);
    return found;
}

static void desktop_size(int *w, int *h)
{
    *w = DisplayWidth(_xwin.display, _xwin.screen);
    *h = DisplayHeight(_xwin.display, _xwin.screen);
}

// The part of the desktop that windows may take (without panels), or the
// whole desktop when the window manager does not say.
static void work_area(int *x, int *y, int *w, int *h)
{
    long a[4];
    if (read_cardinals(DefaultRootWindow(_xwin.display), "_NET_WORKAREA", a, 4) == 4
        && a[2] > 0 && a[3] > 0) {
        *x = (int)a[0];
        *y = (int)a[1];
        *w = (int)a[2];
        *h = (int)a[3];
        return;
    }
    *x = *y = 0;
    desktop_size(w, h);
}

// Keeps the frame the window manager draws around the window; a frame of
// nothing (full screen) keeps the last real one.
static void note_frame_extents(void)
{
    long e[4];
    if (read_cardinals(_xwin.wm_window, "_NET_FRAME_EXTENTS", e, 4) == 4
        && e[0] + e[1] + e[2] + e[3] > 0) {
        xs.frame_l = (int)e[0];
        xs.frame_r = (int)e[1];
        xs.frame_t = (int)e[2];
        xs.frame_b = (int)e[3];
    }
}

// 1 when the page is shown at a whole factor (square blocks).
static int whole_layout(void)
{
    int k = xs.layout.factor;
    return xs.layout.w == PAGE_W * k && xs.layout.h == PAGE_H * k;
}

// Sends screen pixels (x0, y0)-(x1, y1) of the scaled image to the window.
static void put_scaled(int x0, int y0, int x1, int y1)
{
    if (xs.use_shm)
        XShmPutImage(_xwin.display, _xwin.window, _xwin.gc, xs.image, x0, y0, x0, y0, x1 - x0,
                     y1 - y0, False);
    else
        XPutImage(_xwin.display, _xwin.window, _xwin.gc, xs.image, x0, y0, x0, y0, x1 - x0, y1 - y0);
}

// The scaled image and the frame it shows, for the text laid over it.
static scaled_target text_target(const unsigned char *page, int page_pitch, int bytes)
{
    scaled_target t;
    t.image = (unsigned char *)xs.image->data;
    t.pitch = xs.image->bytes_per_line;
    t.bytes = bytes;
    t.page = page;
    t.page_pitch = page_pitch;
    t.ax = &xs.ax;
    t.ay = &xs.ay;
    return t;
}

// The article's text at the screen's resolution over screen pixels
// (x0, y0)-(x1, y1) of the scaled image.
static void lay_text_over(const unsigned char *page, int page_pitch, int bytes, int x0, int y0, int x1,
                          int y1)
{
    scaled_target t = text_target(page, page_pitch, bytes);
    scaled_text_compose(&t, x0, y0, x1, y1);
}

// Page row j's pixels [x, x + w) as the scaled image shows them now.
static int row_shown(const unsigned char *page, int pitch, int bytes, int x, int w, int j)
{
    size_t n = (size_t)w * bytes;
    return n <= sizeof xs.shown_page[0] - (size_t)x * bytes
        && memcmp(page + (ptrdiff_t)j * pitch + (ptrdiff_t)x * bytes, xs.shown_page[j] + (ptrdiff_t)x * bytes, n) == 0;
}

// The page's rectangle (x, y, w, h), inside the page, at any factor: the
// rows whose pixels the scaled image shows already, with the text it laid
// over them, are left as they are (the skin around the text does not
// change from frame to frame); the others are scaled with the sharp filter,
// the text laid over them, and sent.
static void put_sharp_rows(const unsigned char *page, int pitch, int bytes, unsigned green_mask, int x, int y,
                           int w, int h)
{
    scaled_target t = text_target(page, pitch, bytes);
    int text = scaled_text_state();
    int keep = xs.shown_ok && xs.shown_w == xs.layout.w && xs.shown_h == xs.layout.h
        && (size_t)(x + w) * bytes <= sizeof xs.shown_page[0];
    int ty1 = 0, ty2 = 0;
    scaled_text_rows(&ty1, &ty2);
    int now_ty1 = ty1, now_ty2 = ty2;
    if (keep && text != xs.shown_text) {
        // The text changed: its rows are made again, those of the text
        // shown until now too.
        if (xs.shown_ty1 < xs.shown_ty2) {
            if (ty1 >= ty2 || xs.shown_ty1 < ty1)
                ty1 = xs.shown_ty1;
            if (ty1 >= ty2 || xs.shown_ty2 > ty2)
                ty2 = xs.shown_ty2;
        }
    } else {
        ty1 = ty2 = 0;
    }
    int complete = 1;
    int x0, x1;
    sharp_span(&xs.ax, x, w, &x0, &x1);
    for (int j = y; j < y + h;) {
        auto same = [&](int r) { return keep && (r < ty1 || r >= ty2) && row_shown(page, pitch, bytes, x, w, r); };
        while (j < y + h && same(j))
            j++;
        if (j >= y + h)
            break;
        int j0 = j;
        while (j < y + h && !same(j))
            j++;
        int y0, y1;
        sharp_span(&xs.ay, j0, j - j0, &y0, &y1);
        complete &= scaled_page_sharp(&t, x0, y0, x1, y1, green_mask);
        put_scaled(x0, y0, x1, y1);
        if ((size_t)(x + w) * bytes <= sizeof xs.shown_page[0])
            for (int r = j0; r < j; r++)
                memcpy(xs.shown_page[r] + (ptrdiff_t)x * bytes, page + (ptrdiff_t)r * pitch + (ptrdiff_t)x * bytes,
                       (size_t)w * bytes);
    }
    // What is kept is known only once the whole page was made at this size
    // with all its text.
    if (!complete || (!keep && !(x == 0 && y == 0 && w == PAGE_W && h == PAGE_H))) {
        xs.shown_ok = 0;
        return;
    }
    xs.shown_ok = 1;
    xs.shown_w = xs.layout.w;
    xs.shown_h = xs.layout.h;
    xs.shown_text = text;
    xs.shown_ty1 = text ? now_ty1 : 0;
    xs.shown_ty2 = text ? now_ty2 : 0;
}

// Sends the page's rectangle (x, y, w, h), page pixels, from the library's
// image to the drawing window at the current size.
static void put_page_rect(int x, int y, int w, int h)
{
    XImage *src = _xwin.ximage;
    int k = xs.layout.factor;
    if (!src || !xs.image || k < 1 || _xwin.window == None)
        return;
    if (x < 0) { w += x; x = 0; }
    if (y < 0) { h += y; y = 0; }
    if (x + w > _xwin.screen_width) w = _xwin.screen_width - x;
    if (y + h > _xwin.screen_height) h = _xwin.screen_height - y;
    if (w <= 0 || h <= 0)
        return;
    if (k == 1 && whole_layout()) {
        // The library's own image goes out as it is.
        if (_xwin.use_shm)
            XShmPutImage(_xwin.display, _xwin.window, _xwin.gc, src, x, y, x, y, w, h, False);
        else
            XPutImage(_xwin.display, _xwin.window, _xwin.gc, src, x, y, x, y, w, h);
        return;
    }
    int bytes = src->bits_per_pixel / 8;
    const unsigned char *page = (const unsigned char *)src->data + src->xoffset;
    if (!whole_layout()) {
        put_sharp_rows(page, src->bytes_per_line, bytes, (unsigned)src->green_mask, x, y, w, h);
        return;
    }
    xs.shown_ok = 0;
    const unsigned char *s = page + (ptrdiff_t)y * src->bytes_per_line + (ptrdiff_t)x * bytes;
    unsigned char *d = (unsigned char *)xs.image->data
        + (ptrdiff_t)y * k * xs.image->bytes_per_line + (ptrdiff_t)x * k * bytes;
    scale_pixels(s, src->bytes_per_line, d, xs.image->bytes_per_line, w, h, bytes, k);
    lay_text_over(page, src->bytes_per_line, bytes, x * k, y * k, (x + w) * k, (y + h) * k);
    put_scaled(x * k, y * k, (x + w) * k, (y + h) * k);
}

// The library's redraw hook: a rectangle of the screen changed (or was
// exposed, already in page pixels, see map_event).
static void scaled_redraw(int x, int y, int w, int h)
{
    put_page_rect(x, y, w, h);
    // Sent now, while this thread holds the lock: the library's input pass
    // would send it too, but it waits for the server's reply, which comes
    // only once the server has copied the image, and a presenter asking
    // for the lock after it would wait as long.
    XFlush(_xwin.display);
}

// Sizes and centres the drawing window for the managed window's size, and
// shows the whole page again.
// The page's size for an area of w x h, no larger than the image.
static void page_size(int w, int h, int *pw, int *ph)
{
    fit_size(w < xs.max_w ? w : xs.max_w, h < xs.max_h ? h : xs.max_h, PAGE_W, PAGE_H, scale_limit,
             scale_whole, pw, ph);
}

static void lay_out(int win_w, int win_h)
{
    int pw, ph;
    page_size(win_w, win_h, &pw, &ph);
    int x = (win_w - pw) / 2, y = (win_h - ph) / 2;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    scaled_layout old = xs.layout;
    xs.layout.factor = pw / PAGE_W;
    xs.layout.w = pw;
    xs.layout.h = ph;
    xs.layout.x = x;
    xs.layout.y = y;
    xs.layout.win_w = win_w;
    xs.layout.win_h = win_h;
    // Whole factors are today's page: square blocks, its text too.
    scaled_text_screen(xs.open && !scale_whole, pw, ph);
    if (old.w != pw || old.h != ph) {
        // Made at whole factors too: the text laid over the page uses them.
        sharp_axis_make(&xs.ax, PAGE_W, pw);
        sharp_axis_make(&xs.ay, PAGE_H, ph);
    }
    if (old.w != pw || old.h != ph || old.x != x || old.y != y)
        XMoveResizeWindow(_xwin.display, _xwin.window, x, y, pw, ph);
    // The text readied for the new size before the page goes out, so its
    // first frame has it sharp. Only the thread that draws the pages can
    // (the one that waits for input: this runs there while the reader
    // waits); on the library's input thread the page's own text shows
    // until the next frame.
    if (pw > PAGE_W || ph > PAGE_H)
        scaled_text_prepare(&xs.ax, &xs.ay, xs.text_format_ok);
    put_page_rect(0, 0, PAGE_W, PAGE_H);
    XFlush(_xwin.display);
}

// Asks the window manager to add (1) or remove (0) full screen.
static void send_fullscreen_state(int on)
{
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = _xwin.wm_window;
    e.xclient.message_type = atom("_NET_WM_STATE");
    e.xclient.format = 32;
    e.xclient.data.l[0] = on ? 1 : 0;
    e.xclient.data.l[1] = (long)atom("_NET_WM_STATE_FULLSCREEN");
    e.xclient.data.l[2] = 0;
    e.xclient.data.l[3] = 1;   // a normal application
    XSendEvent(_xwin.display, DefaultRootWindow(_xwin.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

// The managed window's size for window mode: the largest page that, with
// the window manager's frame, fits the work area.
static void window_size(int area_w, int area_h, int *w, int *h)
{
    page_size(area_w - xs.frame_l - xs.frame_r, area_h - xs.frame_t - xs.frame_b, w, h);
}

// Shows the managed window in the mode screen_window asks for.
static void apply_mode(void)
{
    int wm = window_manager_running();
    if (wm)
        note_frame_extents();
    if (!screen_window) {
        int w, h;
        desktop_size(&w, &h);
        if (wm) {
            send_fullscreen_state(1);
        } else {
            XMoveResizeWindow(_xwin.display, _xwin.wm_window, 0, 0, w, h);
            XRaiseWindow(_xwin.display, _xwin.wm_window);
            lay_out(w, h);   // no window manager decides otherwise
        }
    } else {
        int ax, ay, aw, ah;
        work_area(&ax, &ay, &aw, &ah);
        int w, h;
        window_size(aw, ah, &w, &h);
        int x = ax + (aw - w - xs.frame_l - xs.frame_r) / 2;
        int y = ay + (ah - h - xs.frame_t - xs.frame_b) / 2;
        if (wm)
            send_fullscreen_state(0);
        XMoveResizeWindow(_xwin.display, _xwin.wm_window, x < ax ? ax : x, y < ay ? ay : y, w, h);
        if (!wm)
            lay_out(w, h);
    }
    // Without a window manager nobody gives the window the keyboard: the
    // keys would go wherever the pointer is.
    // (Only a window on screen can take it; anything else is an X error.)
    XWindowAttributes a;
    if (!wm && XGetWindowAttributes(_xwin.display, _xwin.wm_window, &a) && a.map_state == IsViewable)
        XSetInputFocus(_xwin.display, _xwin.wm_window, RevertToPointerRoot, CurrentTime);
    XFlush(_xwin.display);
}

static void toggle_mode(void)
{
    screen_window = screen_window ? 0 : -1;
    apply_mode();
}

void keys_repeat_without_releases(void)
{
    if (!_xwin.display)
        return;
    XLOCK();
    Bool supported = False;
    XkbSetDetectableAutoRepeat(_xwin.display, True, &supported);
    XUNLOCK();
}

void request_window_close(void)
{
    window_closed = -1;
    // Esc ends the waits and closes the dialogs: each then returns to the
    // reader loop, which ends on window_closed.
    simulate_keypress((KEY_ESC << 8) | 27);
}

// Page pixels [from, from + n) along a side of `page` pixels shown as
// `screen` pixels, as the screen pixels they cover, and back.
static int screen_pos(int page_pos, int page, int screen)
{
    return (int)((long long)page_pos * screen / page);
}

static int page_pos(int screen_pos, int page, int screen)
{
    return screen > 0 ? (int)((long long)screen_pos * page / screen) : screen_pos;
}

// Maps a position inside the drawing window to page pixels: the page pixel
// that covers the screen pixel (at the edge between two, the one that
// covers its left or upper part).
static void to_page(int *x, int *y)
{
    *x = page_pos(*x, PAGE_W, xs.layout.w);
    *y = page_pos(*y, PAGE_H, xs.layout.h);
}

// The keys of the window itself, on their press; 1 when the key was one.
static int window_key(XKeyEvent *e)
{
    KeySym sym = XLookupKeysym(e, 0);
    int alt = (e->state & Mod1Mask) != 0;
    if (sym == XK_F11 || (alt && (sym == XK_Return || sym == XK_KP_Enter))) {
        toggle_mode();
        return 1;
    }
    if (alt && sym == XK_F4) {
        request_window_close();
        return 1;
    }
    return 0;
}

// Rewrites one event before the library reads it.
static void map_event(XEvent *e)
{
    Window child = _xwin.window;
    switch (e->type) {
    case KeyPress:
        if (window_key(&e->xkey))
            e->type = IGNORED_EVENT;
        break;
    case MotionNotify:
        if (e->xmotion.window == child)
            to_page(&e->xmotion.x, &e->xmotion.y);
        else
            e->type = IGNORED_EVENT;   // over the border: the page pointer stays away
        break;
    case ButtonPress:
        if (e->xbutton.window != child)
            e->type = IGNORED_EVENT;   // a press on the border is not a press on the page
        break;
    case EnterNotify:
        if (e->xcrossing.window == child)
            to_page(&e->xcrossing.x, &e->xcrossing.y);
        else
            e->type = IGNORED_EVENT;
        break;
    case LeaveNotify:
        // Leaving the border for the page is not leaving the window.
        if (e->xcrossing.window != child && e->xcrossing.detail == NotifyInferior)
            e->type = IGNORED_EVENT;
        break;
    case Expose:
        if (e->xexpose.window == child) {
            xs.shown_ok = 0;   // the window lost what it showed: sent again whole
            int sw = xs.layout.w > 0 ? xs.layout.w : PAGE_W, sh = xs.layout.h > 0 ? xs.layout.h : PAGE_H;
            int x1 = page_pos(e->xexpose.x, PAGE_W, sw), y1 = page_pos(e->xexpose.y, PAGE_H, sh);
            int x2 = page_pos(e->xexpose.x + e->xexpose.width + sw / PAGE_W + 1, PAGE_W, sw);
            int y2 = page_pos(e->xexpose.y + e->xexpose.height + sh / PAGE_H + 1, PAGE_H, sh);
            if (x2 > PAGE_W) x2 = PAGE_W;
            if (y2 > PAGE_H) y2 = PAGE_H;
            e->xexpose.x = x1;
            e->xexpose.y = y1;
            e->xexpose.width = x2 - x1;
            e->xexpose.height = y2 - y1;
        } else {
            e->type = IGNORED_EVENT;   // the server paints the border black itself
        }
        break;
    case ConfigureNotify:
        if (e->xconfigure.window == _xwin.wm_window)
            lay_out(e->xconfigure.width, e->xconfigure.height);
        break;
    case PropertyNotify:
        if (e->xproperty.window == _xwin.wm_window && e->xproperty.atom == atom("_NET_FRAME_EXTENTS"))
            note_frame_extents();
        break;
    default:
        break;
    }
}

static void scaled_input(void)
{
    static XEvent batch[EVENT_BATCH];
    Display *d = _xwin.display;
    if (!d)
        return;
    // The library's handler syncs with the server before it counts the
    // queue, so events may arrive behind ours; it reads EVENT_BATCH at a
    // time (and one more after a key release). A batch of exactly that size
    // ending in a placeholder is all it reads: nothing unmapped gets through.
    int queued = XEventsQueued(d, QueuedAfterReading);
    int n = queued > EVENT_BATCH - 2 ? EVENT_BATCH - 2 : queued;
    for (int i = 0; i < n; i++)
        XNextEvent(d, &batch[i]);
    // A key release stays with the press that may follow it: key repeat
    // sends the two together, and the library drops a release whose press
    // comes next in its batch. The server has sent that press once a round
    // trip is done.
    if (n > 0 && batch[n - 1].type == KeyRelease) {
        if (queued <= n)
            XSync(d, False);
        if (XEventsQueued(d, QueuedAlready) > 0)
            XNextEvent(d, &batch[n++]);
    }
    for (int i = 0; i < n; i++)
        map_event(&batch[i]);
    for (int i = n; i < EVENT_BATCH; i++) {
        memset(&batch[i], 0, sizeof batch[i]);
        batch[i].type = IGNORED_EVENT;
        batch[i].xany.display = d;
        batch[i].xany.window = _xwin.wm_window;
    }
    for (int i = EVENT_BATCH - 1; i >= 0; i--)
        XPutBackEvent(d, &batch[i]);
    if (xs.old_input)
        xs.old_input();
    else
        _xwin_private_handle_input();
}

static void close_button(void)
{
    request_window_close();
}

// Placing the pointer (the setup window does it) moves the X pointer to the
// page position in window pixels; the library alone would put it at the
// unscaled place, which the mapped motion event then reads back wrong.
static MOUSE_DRIVER scaled_mouse_driver;
static void (*library_position)(int x, int y);

static void place_pointer(int x, int y)
{
    if (library_position)
        library_position(x, y);
    XLOCK();
    // The middle of the page pixel's square on screen.
    int sx = (screen_pos(2 * x, PAGE_W, xs.layout.w) + screen_pos(2 * x + 2, PAGE_W, xs.layout.w)) / 4;
    int sy = (screen_pos(2 * y, PAGE_H, xs.layout.h) + screen_pos(2 * y + 2, PAGE_H, xs.layout.h)) / 4;
    XWarpPointer(_xwin.display, None, _xwin.window, 0, 0, 0, 0, sx, sy);
    XFlush(_xwin.display);
    XUNLOCK();
}

// The library's hardware-cursor switch also moves the X pointer to the
// library's pointer position taken as window pixels, which is wrong at any
// factor but 1. Ours only switches: the pointer stays where the user has it
// and the library follows it at its next move.
static void switch_hardware_cursor(int mode)
{
    XLOCK();
#ifdef ALLEGRO_XWINDOWS_WITH_XCURSOR
    _xwin.hw_cursor_ok = _xwin.support_argb_cursor ? mode : 0;
#else
    _xwin.hw_cursor_ok = 0;
#endif
    if (_xwin.hw_cursor_ok)
        _xwin.mouse_warped = 0;
    XUNLOCK();
}

// The library's screen driver, changed in two ways for a scaled window:
// - it draws plain lines and filled rectangles (the setup and help windows
//   are made of them) straight into the window with X calls, unscaled and
//   without the redraw hook; that shortcut stays off, so every drawing on
//   the screen goes through the hook;
// - pointers shown on the screen itself (those windows show the library's
//   arrow) would be X cursors, drawn by the server unscaled; without a
//   hardware sprite the library draws them into the screen, scaled with
//   the page.
static GFX_DRIVER scaled_gfx_driver;

static void no_direct_drawing(void)
{
    _xwin.drawing_mode_ok = FALSE;
}

static void draw_everything_through_the_hook(void)
{
    if (!gfx_driver || gfx_driver == &scaled_gfx_driver)
        return;
    scaled_gfx_driver = *gfx_driver;
    scaled_gfx_driver.set_mouse_sprite = NULL;
    scaled_gfx_driver.drawing_mode = no_direct_drawing;
    gfx_driver = &scaled_gfx_driver;
    XLOCK();
    no_direct_drawing();
    XUNLOCK();
}

static void scale_pointer_placing(void)
{
    if (!mouse_driver || mouse_driver == &scaled_mouse_driver)
        return;
    scaled_mouse_driver = *mouse_driver;
    library_position = mouse_driver->position;
    scaled_mouse_driver.position = place_pointer;
    if (scaled_mouse_driver.enable_hardware_cursor)
        scaled_mouse_driver.enable_hardware_cursor = switch_hardware_cursor;
    mouse_driver = &scaled_mouse_driver;
}

// The image the scaled page is built in, large enough for the page that
// fits the whole desktop.
static int make_image(void)
{
    int dw, dh;
    desktop_size(&dw, &dh);
    fit_size(dw, dh, PAGE_W, PAGE_H, 0, scale_whole, &xs.max_w, &xs.max_h);
    int w = xs.max_w, h = xs.max_h;
    XImage *src = _xwin.ximage;
    if (!src || (src->bits_per_pixel != 16 && src->bits_per_pixel != 32 && src->bits_per_pixel != 24
                 && src->bits_per_pixel != 8))
        return 0;
    // Text drawn into a page-depth bitmap goes into the image as it is only
    // when the two hold their pixels alike.
    int depth = screen ? bitmap_color_depth(screen) : 0;
    xs.text_format_ok = depth > 8 && (depth + 7) / 8 == src->bits_per_pixel / 8
        && src->red_mask == (unsigned long)makecol_depth(depth, 255, 0, 0)
        && src->green_mask == (unsigned long)makecol_depth(depth, 0, 255, 0)
        && src->blue_mask == (unsigned long)makecol_depth(depth, 0, 0, 255);
    xs.use_shm = 0;
    if (_xwin.use_shm && XShmQueryExtension(_xwin.display)) {
        xs.image = XShmCreateImage(_xwin.display, _xwin.visual, _xwin.window_depth, ZPixmap, NULL,
                                   &xs.shm, w, h);
        if (xs.image && xs.image->bits_per_pixel == src->bits_per_pixel) {
            xs.shm.shmid = shmget(IPC_PRIVATE, (size_t)xs.image->bytes_per_line * h, IPC_CREAT | 0600);
            if (xs.shm.shmid >= 0) {
                xs.shm.shmaddr = xs.image->data = (char *)shmat(xs.shm.shmid, NULL, 0);
                xs.shm.readOnly = False;
                if (xs.shm.shmaddr != (char *)-1 && XShmAttach(_xwin.display, &xs.shm)) {
                    XSync(_xwin.display, False);
                    // Removed now, freed when both sides let go (also at a crash).
                    shmctl(xs.shm.shmid, IPC_RMID, NULL);
                    xs.use_shm = 1;
                    return 1;
                }
                if (xs.shm.shmaddr != (char *)-1)
                    shmdt(xs.shm.shmaddr);
                shmctl(xs.shm.shmid, IPC_RMID, NULL);
            }
        }
        if (xs.image) {
            xs.image->data = NULL;
            XDestroyImage(xs.image);
            xs.image = NULL;
        }
    }
    xs.image = XCreateImage(_xwin.display, _xwin.visual, _xwin.window_depth, ZPixmap, 0, NULL, w,
                            h, 32, 0);
    if (!xs.image || xs.image->bits_per_pixel != src->bits_per_pixel) {
        if (xs.image)
            XDestroyImage(xs.image);
        xs.image = NULL;
        return 0;
    }
    xs.image->data = (char *)calloc((size_t)xs.image->bytes_per_line, h);
    if (!xs.image->data) {
        XDestroyImage(xs.image);
        xs.image = NULL;
        return 0;
    }
    return 1;
}

// Lets the window manager resize the window freely (the library's driver
// fixes it at 640x480), down to the page at factor 1.
static void allow_resizing(void)
{
    XSizeHints *hints = XAllocSizeHints();
    if (!hints)
        return;
    hints->flags = PMinSize;
    hints->min_width = PAGE_W;
    hints->min_height = PAGE_H;
    XSetWMNormalHints(_xwin.display, _xwin.wm_window, hints);
    XFree(hints);
}

int OpenScaledScreen(void)
{
    if (xs.open)
        return 1;
    if (!_xwin.display || _xwin.window == None || _xwin.wm_window == None)
        return 0;
    XLOCK();
    // The library's own image lives in a shared memory segment that it
    // removes only when it closes the screen: a reader killed outright left
    // it behind, until the system's limit of segments ran out and every
    // program on the desktop lost shared images. Marked for removal now,
    // it goes when the reader and the server both let go of it, however
    // the reader ends.
    if (_xwin.use_shm && _xwin.ximage)
        shmctl(_xwin.shminfo.shmid, IPC_RMID, NULL);
    int ok = make_image();
    if (ok) {
        xs.old_redrawer = _xwin_window_redrawer;
        xs.old_input = _xwin_input_handler;
        _xwin_window_redrawer = scaled_redraw;
        _xwin_input_handler = scaled_input;
        allow_resizing();
        XWindowAttributes a;
        XGetWindowAttributes(_xwin.display, _xwin.wm_window, &a);
        xs.open = 1;
        lay_out(a.width, a.height);
        apply_mode();
    }
    XUNLOCK();
    if (ok) {
        set_close_button_callback(close_button);
        scale_pointer_placing();
        draw_everything_through_the_hook();
    }
    return ok;
}

int scaled_screen_open(void)
{
    return xs.open;
}

void SendScaledScreen(void)
{
    // The redraw hook sent its rectangles as it made them; the lock is not
    // waited for (the library's input pass may hold it for a round trip).
}

void prepare_scaled_text(void)
{
    if (!xs.open)
        return;
    XLOCK();
    if (xs.layout.w > PAGE_W || xs.layout.h > PAGE_H)
        scaled_text_prepare(&xs.ax, &xs.ay, xs.text_format_ok);
    XUNLOCK();
}

void keep_scaled_text(void)
{
    if (!xs.open)
        return;
    XLOCK();
    scaled_text_keep();
    XUNLOCK();
}

void present_page_box_again(int x1, int y1, int x2, int y2)
{
    if (!xs.open || x2 <= x1 || y2 <= y1)
        return;
    XLOCK();
    put_page_rect(x1, y1, x2 - x1, y2 - y1);
    XFlush(_xwin.display);
    XUNLOCK();
}

scaled_layout current_layout(void)
{
    scaled_layout l = { 0, 0, 0, 0, 0, 0, 0 };
    if (!xs.open)
        return l;
    XLOCK();
    l = xs.layout;
    XUNLOCK();
    return l;
}

#else

int OpenScaledScreen(void) { return 0; }
void prepare_scaled_text(void) {}
void keep_scaled_text(void) {}
void present_page_box_again(int, int, int, int) {}
int scaled_screen_open(void) { return 0; }
void SendScaledScreen(void) {}
scaled_layout current_layout(void)
{
    scaled_layout l = { 0, 0, 0, 0, 0, 0, 0 };
    return l;
}
void keys_repeat_without_releases(void) {}
void request_window_close(void)
{
    window_closed = -1;
    simulate_keypress((KEY_ESC << 8) | 27);
}

#endif
