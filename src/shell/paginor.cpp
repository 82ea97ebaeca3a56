// src/shell/paginor.cpp - start-up, configuration and shutdown of the reader:
// the program's folder, SAVE/zin.cfg, the progress lines, intro and outro.
#include <errno.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <vector>
#include <allegro.h>
#include <alfont.h>
#include <midas.h>
#include <X11/Xlib.h>
#include "issue/datacheck.h"
#include "shell/paginor.h"
#include "shell/first_article.h"
#include "shell/loop.h"
#include "shell/history.h"
#include "shell/marks.h"
#include "shell/keypress.h"
#include "shell/options.h"
#include "shell/pointer.h"
#include "shell/shelf.h"
#include "shell/find.h"
#include "search/search.h"
#include "windows/colors.h"
#include "windows/setup.h"
#include "common/allbase.h"
#include "common/ending.h"
#include "media/xconnection.h"
#include "common/uifont.h"
#include "common/words.h"
#include "media/idle.h"
#include "media/video2d.h"
#include "media/msxmid.h"
#include "media/scale_text.h"
#include "media/xscreen.h"
#include "issue/issue.h"
#include "issue/fonts.h"
#include "issue/jpeg.h"
#include "skin/skin.h"
#include "text/compiler.h"
#include "text/stream.h"

static const char article_log_error_s[] = N_("Cannot write to the --article-log file.");
static const char gfx_init_error_s[] = N_("Cannot start the graphics.");
static const char folder_too_long_s[] = N_("The program's folder path is too long.");

// Room for the executable's path as the system gives it (PATH_MAX on Linux),
// and the longest name the reader puts after its folder: "DATA/", an ident
// of IDENT_SIZE - 1 characters and ".dat".
enum { EXE_PATH_ROOM = 4096, LONGEST_RELATIVE = 5 + (IDENT_SIZE - 1) + 4 };

// InitGfx flags of the reader: a system or else a memory bitmap as frame
// buffer, full screen, 32 down to 15 bits.
static const int reader_video_flags = VIDEO_SYSTEM_BITMAP | VIDEO_MEMORY_BITMAP
    | VIDEO_FULLSCREEN | VIDEO_DEPTH_32 | VIDEO_DEPTH_24 | VIDEO_DEPTH_16 | VIDEO_DEPTH_15;
static_assert((VIDEO_SYSTEM_BITMAP | VIDEO_MEMORY_BITMAP | VIDEO_FULLSCREEN | VIDEO_DEPTH_32
               | VIDEO_DEPTH_24 | VIDEO_DEPTH_16 | VIDEO_DEPTH_15) == 0x1ee0,
              "reader video flags");

// A turn of the input waits: about one display refresh.
enum { WAIT_TURN_MS = 16 };

// The wait of wait_for_mouse_or_key; `hint`, when not NULL, is called once
// the wait has lasted `hint_ms`.
static void wait_for_mouse_or_key_hinting(void (*hint)(void), long hint_ms)
{
    // Only a new press ends the wait: a button or key still held from what
    // came before (the exit button, Esc) does not.
    swallow_held_input();
    action = 0;
    long waited = 0;
    while (!action) {
        if (hint && waited >= hint_ms) {
            hint();
            hint = NULL;
        }
        if (do_poll_keyb)
            poll_keyboard();
        if (do_poll_mouse)
            poll_mouse();
        if (key_press_pending() || press_pending())
            action = -1;
        // A key put in the buffer without a press (a closed window asks the
        // waits to end so) ends it too; a swallowed key's repeats do not.
        while (keypressed()) {
            int scancode = 0;
            ureadkey(&scancode);
            if (!key_swallowed(scancode))
                action = -1;
        }
        if (!action) {
            rest(WAIT_TURN_MS);
            waited += WAIT_TURN_MS;
        }
    }
    swallow_held_input();   // the press that ended the wait acts nowhere else
}

void wait_for_mouse_or_key(void)
{
    wait_for_mouse_or_key_hinting(NULL, 0);
}

// The outro's hint, once it has stood a while: a key or a click closes it.
enum { OUTRO_HINT_MS = 2000 };
static const char outro_hint_s[] = N_("Press a key or click to close");

// The text kit has ended by the outro: the hint is drawn in the library's
// own font, its letters without their marks.
static void draw_outro_hint(void)
{
    char hint[128];
    words_in_ascii(_(outro_hint_s), hint, sizeof hint);
    int w = text_length(font, hint) + 16, h = text_height(font) + 8;
    int x = (res_x - w) / 2, y = res_y - h - 8;
    rectfill(video_buf, x, y, x + w - 1, y + h - 1, makecol(32, 32, 32));
    textout_ex(video_buf, font, hint, x + 8, y + 4, makecol(255, 255, 255), -1);
    ShScr();
}

// Without it the X11 mouse driver switches to relative motion for a while
// after the pointer is placed (start-up, the setup window), recentring the
// X pointer; pointer moves in that time are lost and the reader's pointer
// drifts from the real one. The frames still draw their own pointer.
static void track_pointer_exactly(void)
{
    enable_hardware_cursor();
}

void split_exe_path(const char *full)
{
    memset(exe_path, 0, sizeof exe_path);
    memset(exe_name, 0, sizeof exe_name);
    copy_or_die(exe_path, PATH_SIZE, full);
    // The path is bytes as the system gave them, not necessarily UTF-8: the
    // name starts after the last separator.
    char *name = strrchr(exe_path, '/');
#ifdef ALLEGRO_WINDOWS
    char *back = strrchr(exe_path, '\\');
    if (back && (!name || back > name))
        name = back;
#endif
    name = name ? name + 1 : exe_path;
    copy_or_die(exe_name, PATH_SIZE, name);
    memset(name, 0, strlen(name));
}

// The executable's full path as the system names it. Allegro's
// get_executable_name cuts it at 255 bytes without a sign and passes it
// through its text format, which encodes letters beyond ASCII a second time.
static void executable_path(char *full, int size)
{
#ifdef __linux__
    ssize_t n = readlink("/proc/self/exe", full, (size_t)size - 1);
    if (n > 0 && n < size - 1) {
        full[n] = 0;
        return;
    }
    if (n >= size - 1) {
        full[size - 1] = 0;
        return;   // too long: derive_exe_path refuses it
    }
#endif
    get_executable_name(full, size);
    full[size - 1] = 0;
}

void derive_exe_path(void)
{
    char full[EXE_PATH_ROOM];
    executable_path(full, sizeof full);
    // Every own file is the folder followed by a relative name of at most
    // LONGEST_RELATIVE bytes; a folder that leaves no room for them is
    // refused now, rather than looked for in a folder it was cut to.
    const char *slash = strrchr(full, '/');
    size_t folder = slash ? (size_t)(slash - full) + 1 : 0;
    if (strlen(full) >= sizeof full - 1 || folder + LONGEST_RELATIVE >= PATH_SIZE) {
        fprintf(stderr, _("Paginor: the program's folder path is too long (at most %d bytes): %s\n"),
                PATH_SIZE - 1 - LONGEST_RELATIVE, full);
        fflush(stderr);
        FatalErrorAfterReport(_(folder_too_long_s));
    }
    split_exe_path(full);
    choose_layout();
}

int read_config(void)
{
    make_path(tmp_str, PATH_SIZE, "SAVE/zin.cfg");
    FILE *f = fopen(tmp_str, "rb");
    if (!f && layout == LAYOUT_INSTALLED) {
        // Installed, before the user's own choice: the shared fonts folder,
        // as the build's first configuration gives the portable tree.
        memset(sys_path_str, 0, sizeof sys_path_str);
        zin_cfg_ver_nr = '1';
        default_system_path(sys_path_str, PATH_SIZE);
        return 1;
    }
    if (!f)
        return 0;
    memset(sys_path_str, 0, sizeof sys_path_str);
    if (fread(&zin_cfg_ver_nr, 1, 1, f) != 1)
        zin_cfg_ver_nr = 0;
    size_t got = fread(sys_path_str, 1, PATH_SIZE, f);
    (void)got;   // a short file leaves the rest of the path zero
    fclose(f);
    // A field without its terminator would make every later join read past it.
    sys_path_str[PATH_SIZE - 1] = 0;
    return 1;
}

// The setup path: the music configuration dialog, then the setup window on a
// screen of its own. Returns with the graphics mode left again.
static void run_setup_path(void)
{
    if (!run_sound_window() && MIDASgetLastError())
        MIDASerror();
    make_path_to_write(tmp_str, PATH_SIZE, "SAVE/musicwin.cfg");
    MIDASsaveConfig(tmp_str);
    default_system_path(sys_path_str, PATH_SIZE);
    // In the desktop's depth: the window's anti-aliased letters need more
    // shades than a palette holds.
    int depth = desktop_color_depth();
    set_color_depth(depth >= 15 ? depth : 8);
    set_gfx_mode(GFX_SAFE, 640, 480, 0, 0);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    text_mode(-1);   // the dialogs draw their texts over what lies below
#pragma GCC diagnostic pop
    position_mouse(0, 0);
    show_mouse(screen);
    set_setup_colors();
    do_setup();
    show_mouse(NULL);
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
}

// The start-up lines, one row each; a result word follows its line.
enum { ROW_TITLE, ROW_SKIN, ROW_ISSUE, ROW_COMMON, ROW_FONTS };
static void progress_ok(int row)
{
    progress_word(row, _("ok"));
}

static const char skin_line_s[] = N_("Loading skin...");
static const char issue_line_s[] = N_("Unpacking issue...");
static const char common_line_s[] = N_("Loading common zine data...");
static const char fonts_line_s[] = N_("Loading font styles...");

// The unpacking line's figure stands where its "ok" will.
enum { FIGURE_W = 96 };
static void clear_unpacking_figure(void)
{
    int x, y, h;
    progress_word_place(ROW_ISSUE, FIGURE_W, &x, &y, &h);
    rectfill(screen, x, y, x + FIGURE_W - 1, y + h - 1, makecol(0, 0, 0));
}

// The unpacking line's progress: per cent of the issue file, or the
// megabytes unpacked when the file's size is unknown.
static void show_unpacking(int percent, long long unpacked)
{
    char figure[32];
    if (percent >= 0)
        snprintf(figure, sizeof figure, "%d%%", percent);
    else
        snprintf(figure, sizeof figure, _("%lld MB"), unpacked >> 20);
    // The first article may be compiling meanwhile: it measures with the
    // same text kit.
    first_article_lock_text();
    clear_unpacking_figure();
    progress_word(ROW_ISSUE, figure);
    first_article_unlock_text();
}

// Esc or the close button while the issue still unpacks (a slow pipe, a
// stalled network file): the reader ends as Esc ends it, exit code 0, with
// nothing left behind; the unpacking thread may be waiting on its source.
static int leave_while_unpacking(void)
{
    return window_closed || key_acts(KEY_ESC) || key[KEY_ESC];
}

// The font styles, made while the issue unpacks for a first article that
// compiles on its way in, unless a font is not there: that ends the reader
// at the font styles' line, as ever. Under a bound of the address space the
// issue loads after its unpacking, and the fonts after it, where the
// unpacking's memory is given back.
static int fonts_made;
static int make_fonts_early(void)
{
    char dos_font_path[PATH_SIZE];
    make_path(dos_font_path, sizeof dos_font_path, "FONTS/dos_font.dat");
    if (!fonts_made && growing_datafile_possible() && !missing_font_file(sys_path_str) &&
        access(dos_font_path, R_OK) == 0) {
        load_font_styles();
        fonts_made = 1;
    }
    return fonts_made;
}

// Returns 1 when the article `first` was compiled while the issue unpacked
// (first_article.h): it is the current article then.
static int load_everything(const char *first)
{
    progress_line(ROW_TITLE, paginor_version_s);
    set_setup_colors();
    progress_line(ROW_SKIN, _(skin_line_s));
    load_skin();
    text_move = alfont_text_height(default_font);
    text_area_w = text_area.x2 - text_area.x1;
    text_area_h = text_area.y2 - text_area.y1;

    progress_line(ROW_ISSUE, _(issue_line_s));
    fonts_made = 0;
    first_article_expect(first, make_fonts_early);
    unpack_progress = show_unpacking;
    unpack_wait_ends = leave_while_unpacking;
    unpack_issue();
    unpack_wait_ends = NULL;
    unpack_progress = NULL;
    int early = first_article_take(first);
    clear_unpacking_figure();
    progress_ok(ROW_ISSUE);
    read_ident();
    progress_line(ROW_COMMON, _(common_line_s));
    load_common_data();
    progress_ok(ROW_COMMON);

    progress_line(ROW_FONTS, _(fonts_line_s));
    if (!fonts_made)
        load_font_styles();
    progress_ok(ROW_FONTS);
    return early;
}

// The issue's module, written out for the sound layer and played.
static void start_music(void)
{
    char path[PATH_SIZE];
    if (extract_music(path, PATH_SIZE)) {
        StartMsx(path);
        release_music_file();
    }
}

// A full-screen picture of the skin, shown until a key or a button; the
// outro says how after a while.
static void show_picture(int slot)
{
    BITMAP *picture = skin_bitmap(slot);
    if (!picture)
        return;
    show_mouse(NULL);
    blit(picture, video_buf, 0, 0, 0, 0, res_x, res_y);
    scaled_text_drop();   // no article text over the picture
    ShScr();
    wait_for_mouse_or_key_hinting(slot == SKIN_OUTRO ? draw_outro_hint : NULL, OUTRO_HINT_MS);
}

static const char screen_cfg_s[] = "SAVE/screen.cfg";

// The screen settings of this run: the saved ones, overridden by the
// command line for this run only.
static screen_settings saved_screen = { 0, 0, 0, 0 };

static void choose_screen(const reader_options *o)
{
    char path[PATH_SIZE];
    make_path(path, PATH_SIZE, screen_cfg_s);
    read_screen_settings(path, &saved_screen);
    screen_window = o->screen_window == MODE_SAVED ? saved_screen.screen_window : o->screen_window;
    scale_limit = o->scale ? o->scale : saved_screen.scale;
    scale_whole = saved_screen.whole;
}

// A mode switched during the run is the mode of the next start.
static void keep_screen_mode(int started_window)
{
    if (screen_window == started_window)
        return;
    saved_screen.screen_window = screen_window;
    char path[PATH_SIZE];
    make_path_to_write(path, PATH_SIZE, screen_cfg_s);
    if (!write_screen_settings(path, &saved_screen)) {
        fprintf(stderr, _("Paginor: %s could not be written (%s); the screen mode is not kept\n"), path,
                strerror(errno));
        fflush(stderr);
    }
}

// "Paginor - <the issue's file name>".
static void set_reader_title(const char *issue)
{
    char title[PATH_SIZE + 16];
    snprintf(title, sizeof title, "Paginor - %s", get_filename(issue));
    set_window_title(title);
}

static int shut_down(int started_window)
{
    alfont_destroy_font(default_font);
    default_font = NULL;
    release_ui_font();
    alfont_exit();
    // A closed window ends the reader at once: no picture to wait on.
    if (!window_closed)
        show_picture(SKIN_OUTRO);
    keep_screen_mode(started_window);
    CloseMsx();
    clear_keybuf();
    // A signal from here on ends the reader at once: nothing is left to ask.
    ending_set_ask(NULL);
    allegro_exit();
    return 0;
}

// For authors (options.h): --article opens the issue at that article,
// without the intro picture; --article-log records every article opened
// and, at the end, the article open and the place read to in it (mkzin
// preview reopens there); --at opens the start article that far down.
static_assert((int)ARTICLE_NAME_SIZE == (int)LINK_NAME_SIZE, "an --article name fits a history entry");
static char start_article[LINK_NAME_SIZE] = "index.htm";
static int start_at_article;
static int start_at_place;   // --at: pixels down from the start article's top
static FILE *article_log;

// The last line of the article log: the article open and the place read to
// in it, "NAME Y" with Y in pixels from its top.
static void log_place(void)
{
    if (!article_log || !links_level)
        return;
    fprintf(article_log, "%s %d\n", links_level[links_level_nr].name, -text_start_pos_y);
    fflush(article_log);
}

// The reader's end: the last place read kept, then logged.
static void keep_and_log_place(void)
{
    keep_last_place();
    log_place();
}

static void log_article(const char *name)
{
    if (!article_log)
        return;
    fprintf(article_log, "%s\n", name);
    fflush(article_log);
}

// Opens an article as the reader does without the log (at the place a
// link names, too), then logs it.
static void (*open_unlogged_article)(const char *name);

static void open_logged_article(const char *name)
{
    open_unlogged_article(name);
    log_article(name);
}

// The keyboard, once: before the setup window when it opens at start, else
// once the window is up. (The mouse comes before the window: the scaled
// screen takes over its pointer placing when it opens.)
static void install_keys(void)
{
    static int installed;
    if (installed)
        return;
    installed = 1;
    install_keyboard();
    keys_repeat_without_releases();
    clear_keybuf();
    catch_key_presses();
    do_poll_keyb = keyboard_needs_poll() ? -1 : 0;
}

// --find: the first hit of `words` in `article` (or, when it has none, in
// the issue) opened and marked as find opens it.
static void open_at_first_hit(const char *words, const char *article)
{
    if (!search_prepare() || search_issue(words) <= 0)
        return;
    int first = -1;
    for (int h = 0; h < search_hits_nr && first < 0; h++)
        if (ustricmp(search_article_name(search_hits[h].article), article) == 0)
            first = h;
    go_to_hit(first >= 0 ? first : 0, text_area_h);
}

int paginor_main(int argc, char **argv)
{
    start_words();
    // --help, --version and a bad command line answer on the terminal,
    // before the graphics library starts (they need no display).
    reader_options options;
    int command = parse_command_line(argc, argv, &options);
    if (command == COMMAND_HELP || command == COMMAND_VERSION) {
        char usage[4096];
        usage_text(usage, sizeof usage);
        if (command == COMMAND_HELP)
            fputs(usage, stdout);
        else
            printf("%s\n", paginor_version_s);
        fflush(stdout);
        return 0;
    }
    if (command == COMMAND_BAD) {
        fprintf(stderr, "%s\n", options.error);
        fflush(stderr);
        return 2;
    }
    set_uformat(U_UTF8);
    // A search for scripts needs no display: Allegro without a system
    // reads the issues.
    if (command == COMMAND_RUN && options.search) {
        if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
            return 2;
        derive_exe_path();
        int code = print_library_search(options.search, options.issue);
        allegro_exit();
        return code;
    }
    Init(0);
    watch_display_connection();
    // Installed and no issue named: the shared demo issue.
    char demo[PATH_SIZE];
    std::vector<char *> with_demo;
    if (command == COMMAND_USAGE && argc >= 1) {
        derive_exe_path();
        if (layout == LAYOUT_INSTALLED && own_path(demo, sizeof demo, "demo.zin")) {
            with_demo.assign(argv, argv + argc);
            with_demo.push_back(demo);
            with_demo.push_back(NULL);
            command = parse_command_line(argc + 1, with_demo.data(), &options);
        }
    }
    if (command == COMMAND_USAGE) {
        char usage[4096];
        usage_text(usage, sizeof usage);
        show_message(usage);
        clear_keybuf();
        allegro_exit();
        return 0;
    }
    if (options.ignored) {
        if (options.ignored > 1)
            fprintf(stderr, _("Paginor: %s and the names after it ignored: one issue at a time (%s is opened)\n"),
                    options.first_ignored, options.issue);
        else
            fprintf(stderr, _("Paginor: %s ignored: one issue at a time (%s is opened)\n"), options.first_ignored,
                    options.issue);
        fflush(stderr);
    }
    if (options.article) {
        snprintf(start_article, sizeof start_article, "%s", options.article);
        start_at_article = 1;
    }
    if (options.at >= 0) {
        start_at_place = options.at;
        start_at_article = 1;
    }
    if (options.article_log) {
        article_log = fopen(options.article_log, "a");
        if (!article_log) {
            show_refusal(_(article_log_error_s), strerror(errno));
            allegro_exit();
            return 1;
        }
        open_unlogged_article = open_article;
        open_article = open_logged_article;
    }
    use_quiet_timer();
    install_timer();
    set_window_title("Paginor");

    memset(tmp_str, 0, sizeof tmp_str);
    memset(zin_file_name, 0, sizeof zin_file_name);
    copy_or_die(zin_file_name, PATH_SIZE, options.issue ? options.issue : "");
    res_x = 640;
    res_y = 480;
    bpp = 0;
    left_arrow_active = right_arrow_active = 0;
    music = 0;

    set_display_switch_mode(SWITCH_PAUSE);
    install_mouse();
    catch_short_presses();
    track_pointer_exactly();
    do_poll_mouse = mouse_needs_poll() ? -1 : 0;
    derive_exe_path();

    make_path(tmp_str, PATH_SIZE, "SAVE/musicwin.cfg");
    MIDASloadConfig(tmp_str);

    int setup_only = options.setup_only != 0;
    if (setup_only || !read_config()) {
        install_keys();
        run_setup_path();
        if (setup_only) {
            clear_keybuf();
            allegro_exit();
            return 0;
        }
    }

    choose_screen(&options);
    int started_window = screen_window;
    if (is_folder(options.issue)) {
        // A folder: its shelf, each issue read in a reader of its own.
        set_window_title("Paginor");
        InitGfx(res_x, res_y, bpp, 0, reader_video_flags);
        install_keys();
        track_pointer_exactly();
        alfont_init();
        register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
        char self[EXE_PATH_ROOM];
        executable_path(self, sizeof self);
        run_shelf(options.issue, self);
        release_ui_font();
        alfont_exit();
        keep_screen_mode(started_window);
        clear_keybuf();
        allegro_exit();
        return 0;
    }
    set_reader_title(zin_file_name);
    InitGfx(res_x, res_y, bpp, 0, reader_video_flags);
    // The issue unpacks while the sound and the skin start (the sound may
    // wait a tenth of a second for a device that is not there).
    start_unpacking_issue();
    // The keyboard's input method reads the whole compose table (some 10 ms)
    // while the issue unpacks.
    install_keys();
    track_pointer_exactly();
    InitMsx();
    alfont_init();
    create_history();
    register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);

    int first_compiled = load_everything(start_article);

    // Under an intro picture the music plays from the start; without one it
    // starts once the first page is on screen: the page need not wait for
    // the module to load.
    int intro = !start_at_article && skin_bitmap(SKIN_INTRO);
    if (intro)
        start_music();
    show_mouse(NULL);
    if (intro)
        show_picture(SKIN_INTRO);

    if (!first_compiled)
        compile_text(start_article);
    log_article(start_article);
    text_area_bitmap = create_sub_bitmap(video_buf, text_area.x1, text_area.y1,
                                         text_area_w, text_area_h);
    if (!text_area_bitmap)
        FatalError(_(gfx_init_error_s));
    if (options.find)
        open_at_first_hit(options.find, start_article);

    // The place asked for, as far as the article reaches.
    if (start_at_place > 0) {
        measure_current_article();
        place_page_at(-start_at_place, text_area_bitmap->h);
    }
    // The last place read, unless the start is asked to be at the index.
    if (!start_at_article && !options.start_index && !saved_screen.start_index)
        open_last_place(text_area_bitmap->h);

    // From here a signal ends the reader as the close button does, and an
    // end at once (the display gone) keeps the last place first.
    ending_set_keep_place(keep_and_log_place);
    ending_set_ask(request_window_close);
    run_reader_loop(intro ? NULL : start_music);
    ending_set_keep_place(NULL);
    keep_and_log_place();
    keep_shelf_progress(text_area_bitmap ? text_area_bitmap->h : text_area_h);
    int code = shut_down(started_window);
    // Ended by a signal: by that signal, now that everything is shut down.
    ending_finish();
    return code;
}
