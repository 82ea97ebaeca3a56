// src/shell/loop.cpp - the reader loop: the page, the wait with its frames,
// the panel buttons, links, keys and wheel; the history of visited articles.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <allegro.h>
#include "shell/loop.h"
#include "shell/loop_internal.h"
#include "shell/paginor.h"
#include "shell/dialogs.h"
#include "media/allbase.h"
#include "media/video2d.h"
#include "media/msxmid.h"
#include "media/xscreen.h"
#include "skin/skin.h"
#include "text/compiler.h"
#include "text/render.h"
#include "text/stream.h"
#include "text/polish.h"

static const char history_memory_s[] = "Brak pamieci.";

static void open_compiled_article(const char *name)
{
    release_compiled_text();
    compile_text(name);
}

void (*open_article)(const char *name) = open_compiled_article;
int articles_opened;

void create_history(void)
{
    if (!links_level)
        links_level = (link_entry *)calloc(HISTORY_SIZE, sizeof(link_entry));
    if (!links_level)
        FatalError(history_memory_s);
    links_level_nr = 0;
    links_level_history_nr = 0;
    left_arrow_active = right_arrow_active = 0;
}

// Opens `name` through a copy: the name may live in the history entry or the
// link table that opening rewrites or frees.
static void open_copy(const char *name)
{
    char copy[LINK_NAME_SIZE];
    snprintf(copy, sizeof copy, "%s", name);
    articles_opened++;
    open_article(copy);
}

void history_index(void)
{
    links_level_nr = 0;
    links_level_history_nr = 0;
    open_copy("index.htm");
}

void history_back(void)
{
    if (links_level_nr <= 0)
        return;
    links_level_nr--;
    open_copy(links_level[links_level_nr].name);
}

void history_forward(void)
{
    if (links_level_nr >= links_level_history_nr)
        return;
    links_level_nr++;
    open_copy(links_level[links_level_nr].name);
}

void history_follow(const char *name)
{
    char copy[LINK_NAME_SIZE];
    snprintf(copy, sizeof copy, "%s", name);
    // A full history drops its oldest entry, so a link can always be followed
    // and nothing is written past the last entry.
    if (links_level_nr >= HISTORY_SIZE - 1) {
        memmove(&links_level[0], &links_level[1], (HISTORY_SIZE - 1) * sizeof(link_entry));
        links_level_nr = HISTORY_SIZE - 2;
    }
    links_level_nr++;
    links_level_history_nr = links_level_nr;
    open_copy(copy);
}

void scroll_by_keys(int page)
{
    if (key[KEY_ESC])
        application_end = -1;
    if (key[KEY_UP])
        text_start_pos_y += text_move;
    if (key[KEY_DOWN])
        text_start_pos_y -= text_move;
    if (key[KEY_PGUP])
        text_start_pos_y += page;
    if (key[KEY_PGDN])
        text_start_pos_y -= page;
    if (key[KEY_HOME])
        text_start_pos_y = 0;
    if (key[KEY_END])
        text_start_pos_y = page - text_end;
}

void scroll_by_wheel(void)
{
    int z = mouse_z;
    if (z == last_mouse_z)
        return;
    text_start_pos_y += (z - last_mouse_z) * sensitive_mouse_z * text_move;
    last_mouse_z = z;
}

void clamp_scroll(void)
{
    if (text_start_pos_y > 0)
        text_start_pos_y = 0;
}

int find_link_under(int x, int y)
{
    if (!links || !(text_area.y1 < y && y < text_area.y2))
        return -1;
    for (int n = 0; n < link_nr; n++) {
        const link_entry *l = &links[n];
        if (l->x1 < x && x < l->x2 && l->y1 + text_start_pos_y < y
            && y < l->y2 + text_start_pos_y)
            return n;
    }
    return -1;
}

void reduce_article_name(const char *name, char *out, int size)
{
    int n = 0;
    for (const char *p = name; *p && n < size - 1; p++) {
        unsigned char c = (unsigned char)*p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '.' || c == '-' || c == '_')
            out[n++] = (char)c;
    }
    out[n] = 0;
    if (n == 0)
        snprintf(out, size, "article");
}

// Writes the UTF-8 bytes of a code point below 0x800.
static int put_utf8(FILE *f, unsigned int u)
{
    if (u < 0x80)
        return fputc((int)u, f) != EOF;
    return fputc(0xc0 | (u >> 6), f) != EOF && fputc(0x80 | (u & 0x3f), f) != EOF;
}

// Bytes of operands that follow a normal-mode code; -1 for a picture item,
// whose source byte is followed by a name up to byte 13.
static int operand_bytes(unsigned char code, const unsigned char *next, const unsigned char *end)
{
    switch (code) {
    case TS_COLOR: case TS_BGCOLOR: return 3;
    case TS_FONT_CLASS: case TS_LINE_OFFSET: return 2;
    case TS_CENTER: return 1;
    case TS_LINK: return (next < end && *next == TS_ON) ? 3 : 1;
    case TS_LOGO: case TS_IMAGE: return -1;
    case TS_IMAGE_ADVANCE: return 4;
    default: return 0;
    }
}

int write_article_text(FILE *f)
{
    if (!compiled_text)
        return 1;
    const unsigned char *p = compiled_text;
    const unsigned char *end = compiled_text + compiled_text_count;
    enum { NORMAL, ASCII, PRE } mode = NORMAL;
    int ok = 1, last = '\n';
    while (p < end && ok) {
        unsigned char c = *p++;
        if (mode != NORMAL) {
            unsigned char closer = mode == ASCII ? TS_ASCII : TS_PRE;
            unsigned char closer_arg = mode == ASCII ? TS_ASCII_END : TS_OFF;
            if (c == closer && p < end && *p == closer_arg) {
                p++;
                mode = NORMAL;
                // The pen goes back to the left edge: what follows is a new line.
                if (last != '\n')
                    ok = fputc('\n', f) != EOF;
                last = '\n';
            } else if (c == TS_LINE_BREAK || c >= 32) {
                ok = fputc(c, f) != EOF;
                last = c;
            }
            continue;
        }
        if (c == TS_END)
            break;
        if (c >= 32 && c < 128) {
            ok = fputc(c, f) != EOF;
            last = c;
        } else if (c >= POLISH_CODE_FIRST && c < POLISH_CODE_FIRST + POLISH_LETTERS) {
            ok = put_utf8(f, polish_unicode[c - POLISH_CODE_FIRST]);
            last = c;
        } else if (c == TS_LINE_BREAK) {
            ok = fputc('\n', f) != EOF;
            last = '\n';
            p += end - p < 2 ? end - p : 2;
        } else if (c == TS_ASCII || c == TS_PRE) {
            if (p < end)
                p++;
            mode = c == TS_ASCII ? ASCII : PRE;
        } else if (c < 32) {
            int n = operand_bytes(c, p, end);
            if (n < 0) {
                if (p < end)
                    p++;
                while (p < end && *p != TS_NAME_END)
                    p++;
                if (p < end)
                    p++;
            } else {
                p += end - p < n ? end - p : n;
            }
        }
    }
    return ok;
}

void save_article(void)
{
    char name[LINK_NAME_SIZE], relative[LINK_NAME_SIZE + 16], path[PATH_SIZE];
    reduce_article_name(links_level ? links_level[links_level_nr].name : "", name, sizeof name);
    snprintf(relative, sizeof relative, "SAVE/%s.txt", name);
    // A save never ends the reader: a path too long for its buffer is a
    // file that cannot be written.
    int len = snprintf(path, sizeof path, "%s%s", exe_path, relative);
    FILE *f = len > 0 && len < (int)sizeof path ? fopen(path, "wb") : NULL;
    int ok = f != NULL;
    if (f) {
        ok = write_article_text(f);
        ok = fclose(f) == 0 && ok;
    }
    if (!ok) {
        snprintf(tmp_str, PATH_SIZE, "Nie mozna zapisac %s.", relative);
        allegro_message("%s", tmp_str);
    }
}

// The panel buttons in the order they are drawn and handled.
enum { BUTTONS = 10 };
static void click_back(void) { history_back(); }
static void click_menu(void) { history_index(); }
static void click_setup(void)
{
    show_mouse(screen);
    do_setup();
    show_mouse(NULL);
    forget_presses();   // the window's own clicks
}
static void click_help(void)
{
    show_mouse(screen);
    do_help();
    show_mouse(NULL);
    forget_presses();
}
static void click_forward(void) { history_forward(); }
static void click_up(void) { text_start_pos_y += text_move; }
static void click_down(void) { text_start_pos_y -= text_move; }
static void click_exit(void) { application_end = -1; }
static void click_music(void)
{
    music = music ? 0 : -1;
    SetMsxPlaying(music);
}

// A press the mouse driver reported that no pass has taken yet: the buttons
// that went down (bits 32 up) and the place the first of them went down at
// (x in bits 16-31, y in bits 0-15); 0 when none. The driver reports from a
// thread of its own, so it is only read and written whole. Without it a click
// let go before the next pass (a short one, or one during a long pass such as
// an article being compiled) would never be seen: the passes only look at
// the buttons held at that moment.
static unsigned long long pending_press;

void note_mouse_change(int flags)
{
    int went_down = ((flags & MOUSE_FLAG_LEFT_DOWN) ? 1 : 0) | ((flags & MOUSE_FLAG_RIGHT_DOWN) ? 2 : 0)
        | ((flags & MOUSE_FLAG_MIDDLE_DOWN) ? 4 : 0);
    if (!went_down)
        return;
    unsigned long long place = ((unsigned long long)(mouse_x & 0xffff) << 16) | (unsigned long long)(mouse_y & 0xffff);
    unsigned long long old = __atomic_load_n(&pending_press, __ATOMIC_ACQUIRE), next;
    do {
        // A second press before the pass keeps the place of the first.
        next = (old >> 32) ? old : place;
        next |= (unsigned long long)went_down << 32;
    } while (!__atomic_compare_exchange_n(&pending_press, &old, next, 0, __ATOMIC_ACQ_REL,
                                          __ATOMIC_ACQUIRE));
}

void catch_short_presses(void)
{
    forget_presses();
    mouse_callback = note_mouse_change;
}

int press_pending(void)
{
    return (__atomic_load_n(&pending_press, __ATOMIC_ACQUIRE) >> 32) != 0;
}

void forget_presses(void)
{
    __atomic_store_n(&pending_press, 0ULL, __ATOMIC_RELEASE);
}

// The pointer a pass acts on: where it is and the buttons held now, or, for
// a press already let go, the place it went down at with its buttons.
static int pass_x, pass_y, pass_b;

// Sets pass_x, pass_y and pass_b and takes the pending press; returns the
// buttons that went down since the last pass.
static int take_pointer(void)
{
    unsigned long long p = __atomic_exchange_n(&pending_press, 0ULL, __ATOMIC_ACQ_REL);
    int went_down = (int)(p >> 32);
    pass_x = mouse_x;
    pass_y = mouse_y;
    pass_b = mouse_b;
    if (went_down & ~pass_b) {
        pass_b |= went_down;
        pass_x = (int)((p >> 16) & 0xffff);
        pass_y = (int)(p & 0xffff);
    }
    return went_down;
}

// A click lasts several passes of the loop (a frame each), so only the
// scroll buttons act on every pass while held. Everything else (the history
// moves, links, windows, the music switch, leaving, saving) acts once per
// press: held down, back would otherwise run through the whole history and a
// link would go on to whatever link lies under the pointer in its article.
static int press_handled;
static void click_save(void) { save_article(); }

static const struct {
    area_rect *area;
    int *active;        // the arrow flag that must be -1, or NULL
    int hover, pressed; // skin slots
    void (*click)(void);
    int repeats;        // acts on every pass while held
} buttons[BUTTONS] = {
    { &left_area, &left_arrow_active, SKIN_LEFT_HOVER, SKIN_LEFT_PRESSED, click_back, 0 },
    { &menu_area, NULL, SKIN_MENU_HOVER, SKIN_MENU_PRESSED, click_menu, 0 },
    { &setup_area, NULL, SKIN_SETUP_HOVER, SKIN_SETUP_PRESSED, click_setup, 0 },
    { &help_area, NULL, SKIN_HELP_HOVER, SKIN_HELP_PRESSED, click_help, 0 },
    { &right_area, &right_arrow_active, SKIN_RIGHT_HOVER, SKIN_RIGHT_PRESSED, click_forward, 0 },
    { &up_area, NULL, SKIN_UP_HOVER, SKIN_UP_PRESSED, click_up, 1 },
    { &down_area, NULL, SKIN_DOWN_HOVER, SKIN_DOWN_PRESSED, click_down, 1 },
    { &exit_area, NULL, SKIN_EXIT_HOVER, SKIN_EXIT_PRESSED, click_exit, 0 },
    { &music_area, NULL, SKIN_MUSIC_HOVER, SKIN_MUSIC_PRESSED, click_music, 0 },
    { &save_area, NULL, SKIN_SAVE_HOVER, SKIN_SAVE_PRESSED, click_save, 0 },
};

// True when button b reacts at (x, y) now.
static int button_at(int b, int x, int y)
{
    if (buttons[b].active && !*buttons[b].active)
        return 0;
    return inside_area(buttons[b].area, x, y);
}

static void draw_button_sprites(int pressed)
{
    for (int b = 0; b < BUTTONS; b++) {
        if (!button_at(b, mouse_x, mouse_y))
            continue;
        BITMAP *sprite = skin_bitmap(pressed ? buttons[b].pressed : buttons[b].hover);
        if (sprite)
            draw_sprite(video_buf, sprite, buttons[b].area->x1, buttons[b].area->y1);
    }
}

static void draw_page(void)
{
    reset_renderer();
    acquire_bitmap(video_buf);
    show_mouse(NULL);
    blit(skin_bitmap(SKIN_BACKGROUND), video_buf, 0, 0, 0, 0, res_x, res_y);
    display_text();
    release_bitmap(video_buf);
}

static long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// The input test of a turn: a key, a button or the wheel ends the wait.
int key_or_button_waiting(void)
{
    if (do_poll_keyb)
        poll_keyboard();
    int waiting = keypressed();
    if (do_poll_mouse)
        poll_mouse();
    return waiting || mouse_b || press_pending();
}

static void test_input(void)
{
    if (key_or_button_waiting())
        action = -1;
    if (!mouse_b)
        press_handled = 0;   // released: the next press acts again
    if (mouse_z != last_mouse_z)
        action = -1;
}

// A frame of the wait: the overlay, the panel sprites and the pointer over
// the drawn page, then the input test.
static void draw_wait_frame(void)
{
    choosen_link = -1;
    acquire_bitmap(video_buf);
    active_mouse_sprite = skin_bitmap(SKIN_POINTER);
    show_mouse(NULL);
    set_mouse_sprite(NULL);
    masked_blit(skin_bitmap(SKIN_OVERLAY), video_buf, 0, 0, 0, 0, res_x, res_y);
    draw_button_sprites(0);

    choosen_link = find_link_under(mouse_x, mouse_y);
    if (choosen_link != -1 && skin_bitmap(SKIN_POINTER_LINK))
        active_mouse_sprite = skin_bitmap(SKIN_POINTER_LINK);

    if (mouse_b & 1) {
        if (skin_bitmap(SKIN_POINTER_PRESSED))
            active_mouse_sprite = skin_bitmap(SKIN_POINTER_PRESSED);
        draw_button_sprites(1);
    }

    test_input();

    set_mouse_sprite(active_mouse_sprite);
    show_mouse(video_buf);
    release_bitmap(video_buf);
    ShScr();
}

// A wait frame depends only on the page and the pointer: its position and
// the left button. A frame goes out when they changed, at most one per
// display refresh or so; in between the input is tested every few
// milliseconds and the rest of the time is given back, so a still page
// costs next to nothing and a key is acted on soon after it arrives.
enum { REFRESH_MS = 250, FRAME_MS = 16, INPUT_MS = 2 };

struct pointer_state {
    int x, y, left;
};

static pointer_state current_pointer(void)
{
    pointer_state p = { mouse_x, mouse_y, mouse_b & 1 };
    return p;
}

static int same_pointer(pointer_state a, pointer_state b)
{
    return a.x == b.x && a.y == b.y && a.left == b.left;
}

static void wait_for_input(void)
{
    action = 0;
    pointer_state shown = current_pointer();
    int drawn = 0;
    long next_frame = 0;
    while (!action) {
        long now = now_ms();
        pointer_state p = current_pointer();
        // A frame now and then also when nothing seems to have changed: the
        // screen never stays behind the pointer for long, whatever Allegro
        // reported in between.
        int changed = !drawn || !same_pointer(p, shown) || now >= next_frame + REFRESH_MS;
        int draw = changed && now >= next_frame;
        if (!draw) {
            test_input();
            // A pass that ends on a moved pointer acts on the link under
            // it where it is now.
            draw = action && changed;
        }
        if (draw) {
            shown = p;
            drawn = 1;
            draw_wait_frame();
            next_frame = now + FRAME_MS;
        }
        if (!action)
            rest(INPUT_MS);
    }
    // A held button ends every wait at once. Those passes are paced too,
    // so that holding a button does not run the loop flat out.
    long left = next_frame - now_ms();
    if (mouse_b && !press_pending() && !keypressed() && mouse_z == last_mouse_z && left > 0)
        rest(left > FRAME_MS ? FRAME_MS : (unsigned int)left);
}

static void handle_clicks(void)
{
    if (!(pass_b & 1)) {
        press_handled = 0;   // a pass that sees the button up ends the press
        return;
    }
    int fresh = !press_handled;
    for (int b = 0; b < BUTTONS; b++)
        if (button_at(b, pass_x, pass_y) && (buttons[b].repeats || fresh)) {
            buttons[b].click();
            if (!buttons[b].repeats)
                press_handled = 1;
        }
}

static void follow_chosen_link(int opened_before)
{
    if (choosen_link == -1 || !(pass_b & 1) || articles_opened != opened_before)
        return;
    if (press_handled)
        return;
    press_handled = 1;
    if (!links || choosen_link >= link_nr)
        return;
    memset(tmp_str, 0, sizeof tmp_str);
    snprintf(tmp_str, PATH_SIZE, "%s", links[choosen_link].name);
    if (links[choosen_link].kind == LINK_KIND_ARTICLE)
        history_follow(tmp_str);
}

void act_on_input(int page)
{
    int opened = articles_opened;
    int went_down = take_pointer();
    // Down again since the last pass: a new press, even if no pass saw the
    // button up in between.
    if (went_down & 1)
        press_handled = 0;
    // A press already let go chooses the link where it went down.
    if (pass_x != mouse_x || pass_y != mouse_y)
        choosen_link = find_link_under(pass_x, pass_y);
    handle_clicks();
    follow_chosen_link(opened);
    scroll_by_keys(page);
    scroll_by_wheel();
    clamp_scroll();
}

void run_reader_loop(void)
{
    forget_presses();   // presses in the windows and pictures before the reader
    while (1) {
        if (window_closed)
            application_end = -1;   // the window was closed: leave as by the exit area
        if (application_end)
            break;
        // Without a module there is no play status to ask for.
        if (music && module)
            UpdMsxInfo();
        draw_page();
        wait_for_input();
        clear_keybuf();
        act_on_input(text_area_bitmap->h);
    }
}
