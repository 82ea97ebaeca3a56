// tests/e2e/shelf_test.cpp - the shelf of a folder of issues made with
// mkzin: their titles and covers (a picture, or the title set on a plain
// cover), an issue that does not open with its reason, one opened and left
// that comes back with its last place shown, Ctrl+F that finds a Polish
// word written without its letters in two issues and opens the second at
// the hit, marked; and `--search` for scripts.
#include <X11/keysym.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "session.h"
#include "common/uifont.h"
// After gtest: Xlib's macros (None among them) would break its templates.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>

namespace {

const std::string mkzin = std::string(PAGINOR_BINARY_DIR) + "/tools/mkzin/mkzin";
const article_marker two_marker = { "index.htm", 0, 160, 0 };
const article_marker hit_marker = { "b.htm", 255, 0, 0 };
enum { ARTICLE_LINES = 60, HIT_LINE = 40 };
const rgb black = { 0, 0, 0 }, white = { 255, 255, 255 }, grey = { 128, 128, 128 };


int write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
    return (bool)f;
}

// A title line that is also the article's marker: its letters on their own
// colour, wide enough for both marker pixels.
std::string title_marker(const article_marker &m, const char *title)
{
    char line[256];
    snprintf(line, sizeof line, "<font color=\"#%02x%02x%02x\" bgcolor=\"#%02x%02x%02x\">%s</font><br>\n", m.r, m.g, m.b,
             m.r, m.g, m.b, title);
    return line;
}

// Coloured lines (as long_article) with `word` alone on line HIT_LINE.
std::string lines_with_word(const std::string &first, const char *word)
{
    std::string s = first;
    s += coloured_lines_with_word(ARTICLE_LINES, HIT_LINE, word);
    return s;
}

std::string page(const std::string &body)
{
    return "<HTML><HEAD><META CHARSET=\"UTF-8\"></HEAD><BODY>\n" + body + "</BODY></HTML>\n";
}

class Shelf : public ReaderTest {
protected:
    const skin_geometry &g = builtin_skin;
    int text_page = builtin_skin.text_y2 - builtin_skin.text_y1;
    std::string shelf;

    // The issue from `files` (name, bytes) made by mkzin at shelf + `zin`.
    void make_issue(const std::string &zin, const std::vector<std::pair<std::string, std::string>> &files)
    {
        static int n;
        std::string src = tree.root + "src" + std::to_string(n++);
        ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
        ASSERT_TRUE(write_file(src + "/zin.cfg", "ident = \"shelf\"\n"));
        for (const auto &f : files)
            ASSERT_TRUE(write_file(src + "/" + f.first, f.second));
        int rc;
        std::string out = shell_output("mkdir -p $(dirname " + shelf + zin + ") && " + mkzin + " -o " + shelf + zin +
                                           " " + src, &rc);
        ASSERT_EQ(rc, 0) << out;
    }
    void SetUp() override
    {
        ReaderTest::SetUp();
        prepare();
        remove_skin();
        shelf = tree.root + "shelf/";
        ASSERT_EQ(mkdir(shelf.c_str(), 0755), 0);
        // A blue picture on the first issue's index; the second has none.
        int rc;
        std::string out = shell_output("convert -size 160x120 xc:'#2040c0' " + tree.root + "cover.jpg", &rc);
        ASSERT_EQ(rc, 0) << out;
        std::ifstream jpg(tree.root + "cover.jpg", std::ios::binary);
        std::string jpeg((std::istreambuf_iterator<char>(jpg)), std::istreambuf_iterator<char>());
        make_issue("one.zin", { { "index.htm", page(lines_with_word(title_marker(index_marker, "Pierwszy numer pisma")
                                                                        + "<IMG SRC=\"cover.jpg\"><br>\n",
                                                                    "Żółw pierwszy")) },
                                { "cover.jpg", jpeg } });
        make_issue("sub/two.zin", { { "index.htm", page(title_marker(two_marker, "Numer drugi pisma") +
                                                        "<A HREF=\"b.htm\">dalej</A><br>\n") },
                                    { "b.htm", page(lines_with_word(marker_line(hit_marker), "żółw")) } });
        ASSERT_TRUE(write_file(shelf + "broken.zin", "this is no zine"));
    }
    // The grid's cell i (four a row, in the rows from the top): its corner.
    static int cell_x(int i) { return 20 + i % 4 * 150; }
    static int cell_y(int i) { return 48 + i / 4 * 173; }
    // Line `line` under cell i's cover (0 the title, 1 the file, 2 how far
    // it was read) shows `text`, drawn as the text kit draws it.
    int cell_shows(int i, int line, const std::string &text, int timeout_ms = 8000)
    {
        int x = cell_x(i) + 7, y = cell_y(i) + 110 + line * UI_LINE_H;
        return wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            return find_kit_text(img, x - 1, y - 2, x + 1, y + 2, text.c_str(), black, white);
        }, timeout_ms);
    }
    // Text on cell i's plain cover, rows y1..y2 of the cover.
    int cover_shows(int i, const std::string &text, int y1, int y2)
    {
        int x = cell_x(i) + 7 + 6, y = cell_y(i) + 4;
        return wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            return find_kit_text(img, x - 1, y + y1, x + 1, y + y2, text.c_str(), white, grey);
        }, 5000);
    }
    int cover_colour(int i, rgb c)
    {
        int x = cell_x(i) + 7, y = cell_y(i) + 4;
        return wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            return near_colour(pixel_at(img, x + 68, y + 51), c.r, c.g, c.b, 24) &&
                   near_colour(pixel_at(img, x + 3, y + 3), c.r, c.g, c.b, 24);
        }, 5000);
    }
    // How far cell i's issue was read, as its progress line shows it
    // ("NN% read: " and the start of `where`) and its bar under that line
    // agrees (NN% of the line's width filled): NN, or -1 when it does not.
    int shown_share(int i, const std::string &where)
    {
        int x = cell_x(i) + 7, y = cell_y(i) + 110 + 2 * UI_LINE_H, found = -1;
        wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            for (int p = 0; p <= 100; p++) {
                if (!kit_text_at(img, x, y, (std::to_string(p) + "% read: " + where).c_str(), black, white))
                    continue;
                int filled = 0;
                for (int bx = x; bx < x + 136; bx++)
                    filled += near_colour(pixel_at(img, bx, y + UI_LINE_H + 1), 0, 0, 0, 40);
                if (abs(filled - p * 136 / 100) <= 2 && near_colour(pixel_at(img, x + 135, y + UI_LINE_H + 1),
                                                                     p == 100 ? 0 : 128, p == 100 ? 0 : 128,
                                                                     p == 100 ? 0 : 128, 40)) {
                    found = p;
                    return 1;
                }
            }
            return 0;
        }, 8000);
        return found;
    }
    // The shelf's window has the keyboard again: the window of the reader
    // of issue `file` is gone, and the focus is in the shelf's window (or,
    // without a window manager, follows the pointer, which is over it).
    int shelf_has_keyboard(const std::string &file)
    {
        return wait_until([&] {
            client_window c, r;
            if (!find_client(&xs, "Paginor", &c) || find_client(&xs, "Paginor - " + file, &r))
                return 0;
            Window w = None;
            int revert;
            XGetInputFocus(xs.dpy, &w, &revert);
            if (w == PointerRoot)
                return 1;
            for (int up = 0; up < 8 && w != None; up++) {
                if (w == c.id)
                    return 1;
                Window root, parent, *children = NULL;
                unsigned int n;
                if (!XQueryTree(xs.dpy, w, &root, &parent, &children, &n))
                    return 0;
                if (children)
                    XFree(children);
                if (w == root)
                    return 0;
                w = parent;
            }
            return 0;
        }, 8000);
    }
    // Cell i is the chosen one (framed).
    int chosen(int i)
    {
        return wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            return near_colour(pixel_at(img, cell_x(i), cell_y(i) + 60), 0, 0, 0, 40) &&
                   near_colour(pixel_at(img, cell_x(i) + 149, cell_y(i) + 60), 0, 0, 0, 40);
        }, 5000);
    }
    int mark_pixels(const rgb_image *img, int line_top)
    {
        int n = 0;
        for (int y = line_top + 2; y < line_top + g.line_pitch - 2; y++)
            for (int x = g.text_x1 + 1; x < g.text_x1 + 29; x++)
                n += near_colour(pixel_at(img, x, y), 0, 0, 0, 40);
        return n;
    }
    void with(unsigned long modifier, unsigned long keysym)
    {
        key_down(&xs, modifier);
        key_tap(&xs, keysym);
        key_up(&xs, modifier);
    }
    void type(const char *s)
    {
        for (; *s; s++)
            key_tap(&xs, (unsigned long)(unsigned char)*s);
    }
};

TEST_F(Shelf, ShowsCoversAndTitlesOpensAnIssueAndComesBackWithItsLastPlace)
{
    run({ shelf });
    // Sorted by path; the one that does not open says why on its cover.
    ASSERT_TRUE(cell_shows(1, 0, "Pierwszy numer pisma")) << reader_stderr(&reader);
    EXPECT_TRUE(cell_shows(1, 1, "one.zin"));
    EXPECT_TRUE(cell_shows(2, 0, "Numer drugi pisma"));
    EXPECT_TRUE(cell_shows(2, 1, "sub/two.zin"));
    EXPECT_TRUE(cell_shows(0, 1, "broken.zin"));
    EXPECT_TRUE(cover_shows(0, "Does not open: not", 8, 12));
    EXPECT_TRUE(chosen(0));
    key_tap(&xs, XK_Right);
    EXPECT_TRUE(chosen(1));
    key_tap(&xs, XK_Left);
    EXPECT_TRUE(chosen(0));
    // The first issue: its picture is its cover.
    EXPECT_TRUE(cover_colour(1, rgb{ 0x20, 0x40, 0xc0 })) << "the index's picture is not the cover";
    EXPECT_TRUE(cell_shows(1, 2, "Not read yet"));
    // The second: no picture, its title on a plain cover.
    EXPECT_TRUE(cover_colour(2, grey));
    EXPECT_TRUE(cover_shows(2, "Numer drugi pisma", 18, 22)) << "no title on the plain cover";

    // Opened, scrolled and left: the shelf again, with the place shown.
    key_tap(&xs, XK_End);
    EXPECT_TRUE(chosen(2));
    key_tap(&xs, XK_Left);
    EXPECT_TRUE(chosen(1));
    key_tap(&xs, XK_Return);
    ASSERT_TRUE(wait_marker(g, index_marker)) << "the issue did not open";
    key_tap(&xs, XK_Next);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) { return !shows_marker(img, g, index_marker); }, 3000));
    key_tap(&xs, XK_Escape);
    ASSERT_TRUE(shelf_has_keyboard("one.zin")) << "the shelf did not get the keyboard back";
    // Part of its one article read: a share between none and all.
    int share = shown_share(1, "Pier");
    EXPECT_GT(share, 0) << "no share read on the shelf";
    EXPECT_LT(share, 100);
    EXPECT_TRUE(reader_running(&reader)) << "leaving the issue ended the shelf";
    // The keys the issue's reader took (Page Down) did not act on the shelf.
    EXPECT_TRUE(chosen(1));
    // Esc on the shelf quits.
    key_tap(&xs, XK_Escape);
    ASSERT_TRUE(wait_reader_exit(&reader, 5000));
    EXPECT_EQ(reader_exit_code(&reader), 0);
}

TEST_F(Shelf, CtrlFFindsAPolishWordInTwoIssuesAndOpensTheSecondAtTheHit)
{
    run({ shelf });
    ASSERT_TRUE(cell_shows(2, 0, "Numer drugi pisma")) << reader_stderr(&reader);
    with(XK_Control_L, XK_f);
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return centred_kit_text_at(img, 320, 46, "FIND IN EVERY ISSUE", black, white);
    }, 3000)) << "Ctrl+F opened no search";
    type("zolw");
    key_tap(&xs, XK_Return);
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return kit_text_at(img, 40, 98, "Found: 2", black, white);
    }, 8000)) << "not one hit in each issue";
    // Each hit: the issue, the article and the line around the hit.
    auto hit_row = [&](int row, const char *line) {
        return wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            return find_kit_text(img, 30, 120 + row * UI_LINE_H - 4, 70, 120 + row * UI_LINE_H + 6, line, black, white);
        }, 3000);
    };
    EXPECT_TRUE(hit_row(1, "sub/two.zin: MMMMMMMMMMMMMMMMMMMM: żółw"));
    // The field has the focus after Enter: Tab moves it to the list.
    key_tap(&xs, XK_Tab);
    key_tap(&xs, XK_Down);
    EXPECT_TRUE(hit_row(0, "one.zin: Pierwszy numer pisma: Żółw pierwszy")) << "the hit's line lacks its real letters";
    key_tap(&xs, XK_Return);
    // The second issue at its article b.htm, the hit a third of the way down, marked.
    int expected = text_page / 3 - HIT_LINE * g.line_pitch;
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        int offset;
        return long_article_offset(img, g, &offset) && offset == expected && mark_pixels(img, g.text_y1 + text_page / 3) > 170;
    }, 8000)) << "the hit is not in view and marked";
    key_tap(&xs, XK_Home);
    EXPECT_TRUE(wait_marker(g, hit_marker)) << "not the second issue's article";
    // Leaving the issue returns to the list of hits; Esc there, once the
    // shelf has the keyboard again, to the shelf.
    key_tap(&xs, XK_Escape);
    ASSERT_TRUE(shelf_has_keyboard("two.zin")) << "the shelf did not get the keyboard back";
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return kit_text_at(img, 40, 98, "Found: 2", black, white);
    }, 8000)) << "back did not return to the list";
    key_tap(&xs, XK_Escape);
    EXPECT_TRUE(cell_shows(2, 0, "Numer drugi pisma"));
    key_tap(&xs, XK_Escape);
    ASSERT_TRUE(wait_reader_exit(&reader, 5000));
    EXPECT_EQ(reader_exit_code(&reader), 0);
}

TEST_F(Shelf, AnIssueAddedWhileTheShelfIsOpenAppearsAndARemovedOneGoes)
{
    run({ shelf });
    ASSERT_TRUE(cell_shows(2, 0, "Numer drugi pisma")) << reader_stderr(&reader);
    make_issue("three.zin", { { "index.htm", page(title_marker(two_marker, "Trzeci numer pisma")) } });
    EXPECT_TRUE(cell_shows(3, 0, "Trzeci numer pisma", 20000)) << "the added issue did not come";
    ASSERT_EQ(unlink((shelf + "one.zin").c_str()), 0);
    EXPECT_TRUE(cell_shows(1, 0, "Numer drugi pisma", 20000)) << "the removed issue stayed";
    EXPECT_TRUE(cell_shows(2, 0, "Trzeci numer pisma"));
    key_tap(&xs, XK_Escape);
    ASSERT_TRUE(wait_reader_exit(&reader, 5000));
    EXPECT_EQ(reader_exit_code(&reader), 0);
}

// Five issues, two rows of the grid, all on the page at once: every cover
// is its issue's first picture scaled whole into the cell's cover and
// centred on black (a wide one and a tall one, their halves in two colours
// to show which way they were scaled), or the title on a plain cover; every
// title and file is under its cover; reading one shows how far it was read.
TEST_F(Shelf, AFolderOfIssuesShowsEveryCoverAndTitleAtOnceAndTheProgressOfOneRead)
{
    auto picture = [&](const char *name, const char *size, const char *left, const char *right) {
        int rc;
        std::string out = shell_output(std::string("convert -size ") + size + " xc:'" + left + "' -size " + size +
                                           " xc:'" + right + "' +append -quality 100 " + tree.root + name, &rc);
        EXPECT_EQ(rc, 0) << out;
        std::ifstream f(tree.root + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    // 200x100 scales to 136x68 (17 rows of black above and below); 60x120
    // to 51x102 (42 columns of black left and right).
    std::string wide = picture("wide.jpg", "100x100", "#ff0000", "#00c000");
    std::string tall = picture("tall.jpg", "30x120", "#ff0000", "#00c000");
    make_issue("a-wide.zin", { { "index.htm", page(lines_with_word(title_marker(two_marker, "Szeroka okładka") + "<IMG SRC=\"w.jpg\"><br>\n", "slowo")) },
                               { "w.jpg", wide } });
    make_issue("c-tall.zin", { { "index.htm", page(title_marker(two_marker, "Wysoka okladka") + "<IMG SRC=\"t.jpg\"><br>\n") },
                               { "t.jpg", tall } });
    run({ shelf });
    const rgb red = { 255, 0, 0 }, green = { 0, 192, 0 }, blue = { 0x20, 0x40, 0xc0 };
    struct { const char *title, *file; } cells[] = {
        { "Szeroka okładka", "a-wide.zin" }, { "broken.zin", "broken.zin" }, { "Wysoka okladka", "c-tall.zin" },
        { "Pierwszy numer pisma", "one.zin" }, { "Numer drugi pisma", "sub/two.zin" },
    };
    for (int i = 0; i < 5; i++) {
        EXPECT_TRUE(cell_shows(i, 0, cells[i].title)) << cells[i].title << reader_stderr(&reader);
        EXPECT_TRUE(cell_shows(i, 1, cells[i].file)) << cells[i].file;
    }
    // The covers (x, y within the cover) against the pictures scaled.
    struct { int cell, x, y; rgb c; } points[] = {
        { 0, 3, 8, black },   { 0, 30, 20, red },   { 0, 105, 20, green }, { 0, 30, 82, red },
        { 0, 105, 82, green }, { 0, 68, 96, black }, { 2, 30, 51, black }, { 2, 50, 10, red },
        { 2, 50, 92, red },   { 2, 86, 10, green }, { 2, 86, 92, green }, { 2, 105, 51, black },
        { 3, 3, 3, blue },    { 3, 132, 98, blue }, { 4, 3, 3, grey },    { 1, 130, 95, grey },
    };
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        for (const auto &p : points) {
            rgb at = pixel_at(img, cell_x(p.cell) + 7 + p.x, cell_y(p.cell) + 4 + p.y);
            if (!near_colour(at, p.c.r, p.c.g, p.c.b, 40))
                return 0;
        }
        return 1;
    }, 8000)) << "a cover is not its picture scaled";
    EXPECT_TRUE(cover_shows(4, "Numer drugi pisma", 18, 22));
    for (int i : { 0, 2, 3, 4 })
        EXPECT_TRUE(cell_shows(i, 2, "Not read yet")) << cells[i].file;
    // The wide one read and left: its progress under its cover, the others' not.
    key_tap(&xs, XK_Return);
    ASSERT_TRUE(wait_marker(g, two_marker)) << "the issue did not open";
    key_tap(&xs, XK_Next);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) { return !shows_marker(img, g, two_marker); }, 3000));
    key_tap(&xs, XK_Escape);
    ASSERT_TRUE(shelf_has_keyboard("a-wide.zin"));
    int share = shown_share(0, "Szer");
    EXPECT_GT(share, 0) << "no progress after reading" << reader_stderr(&reader);
    EXPECT_LT(share, 100);
    EXPECT_TRUE(cell_shows(3, 2, "Not read yet"));
    key_tap(&xs, XK_Escape);
    ASSERT_TRUE(wait_reader_exit(&reader, 5000));
    EXPECT_EQ(reader_exit_code(&reader), 0);
}

// A folder is no bad issue any more: even one named as an issue, and empty,
// opens its shelf, which says there is nothing in it.
TEST_F(Shelf, AFolderOnTheCommandLineOpensItsShelfEvenWhenEmpty)
{
    std::string folder = tree.root + "empty.zin";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    run({ folder });
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return kit_text_at(img, 20, 446, "No issues in this folder.", black, white);
    }, 8000)) << reader_stderr(&reader);
    key_tap(&xs, XK_Escape);
    ASSERT_TRUE(wait_reader_exit(&reader, 5000));
    EXPECT_EQ(reader_exit_code(&reader), 0);
    EXPECT_EQ(reader_stderr(&reader), "");
    EXPECT_TRUE(recorded_messages(&tree).empty());
}

TEST_F(Shelf, SearchForScriptsPrintsOneHitALineAndSaysByItsExitCode)
{
    struct { const char *words; int code; std::string out; } cases[] = {
        { "zolw", 0, shelf + "one.zin\tindex.htm\tŻółw pierwszy\n" + shelf + "sub/two.zin\tb.htm\tżółw\n" },
        { "ŻÓŁW PIERWSZY", 0, shelf + "one.zin\tindex.htm\tŻółw pierwszy\n" },
        { "zebra", 1, "" },
        { "\"zolw\" OR zebra", 1, "" },
    };
    for (const auto &c : cases) {
        run({ "--search", c.words, tree.root + "shelf" });
        ASSERT_TRUE(wait_reader_exit(&reader, 20000)) << c.words;
        EXPECT_EQ(reader_exit_code(&reader), c.code) << c.words << reader_stderr(&reader);
        EXPECT_EQ(reader_stdout(&reader), c.out) << c.words;
    }
    run({ "--search", "zolw", tree.root + "shelf/one.zin" });
    ASSERT_TRUE(wait_reader_exit(&reader, 20000));
    EXPECT_EQ(reader_exit_code(&reader), 2);
    EXPECT_NE(reader_stderr(&reader).find("is not a folder"), std::string::npos);
}

// An issue titled in Russian (a UTF-8 article) shows its title with its
// letters on its cover and under it, and its words are found; one that does
// not open says why and, chosen, leaves the shelf standing; the issue read
// to its end shows all of it read; keys typed once the reader's window is
// gone act on the shelf, the key held on from the reader does not.
TEST_F(Shelf, ARussianTitleABrokenIssueAReadEndAndTheKeysAfterTheReader)
{
    make_issue("ru.zin", { { "index.htm", page(lines_with_word(title_marker(two_marker, "Журнал «Ёжик»") +
                                                                   "<P>Второй номер: Ελληνικά γράμματα.</P>\n",
                                                               "слово")) } });
    run({ shelf });
    // broken.zin, one.zin, ru.zin, sub/two.zin.
    ASSERT_TRUE(cell_shows(2, 0, "Журнал «Ёжик»")) << reader_stderr(&reader);
    EXPECT_TRUE(cell_shows(2, 1, "ru.zin"));
    EXPECT_TRUE(cover_shows(2, "Журнал «Ёжик»", 18, 22)) << "no title with its letters on the plain cover";
    EXPECT_TRUE(cover_shows(0, "Does not open: not", 8, 12));
    EXPECT_TRUE(cover_shows(0, "a bzip2 file", 8 + UI_LINE_H, 12 + UI_LINE_H)) << "the reason is not whole";
    EXPECT_TRUE(chosen(0));
    // The broken one chosen: its reader refuses it; the shelf stays.
    key_tap(&xs, XK_Return);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return message_box_shown(img, "Cannot open the issue: not a bzip2 file.");
    }, 8000)) << "no refusal";
    key_tap(&xs, XK_Return);
    ASSERT_TRUE(shelf_has_keyboard("broken.zin"));
    EXPECT_TRUE(reader_running(&reader)) << "a broken issue ended the shelf";
    EXPECT_TRUE(cell_shows(2, 0, "Журнал «Ёжик»"));

    // Keys typed as soon as the reader's window is gone act on the shelf,
    // even while the reader's process may still be ending.
    key_tap(&xs, XK_Right);
    key_tap(&xs, XK_Right);
    ASSERT_TRUE(chosen(2)) << "a key typed after the reader was lost";

    // The Russian issue read to its end: all of it.
    key_tap(&xs, XK_Return);
    ASSERT_TRUE(wait_marker(g, two_marker)) << "the issue did not open";
    key_tap(&xs, XK_End);
    // Esc held on from the reader into the shelf (the server repeating it,
    // quickly here): it acts once, in the reader.
    XkbSetAutoRepeatRate(xs.dpy, XkbUseCoreKbd, 150, 30);
    XAutoRepeatOn(xs.dpy);
    XSync(xs.dpy, False);
    key_down(&xs, XK_Escape);
    ASSERT_TRUE(shelf_has_keyboard("ru.zin")) << "the shelf did not get the keyboard back";
    sleep_ms(600);
    key_up(&xs, XK_Escape);
    EXPECT_EQ(shown_share(2, "Жу"), 100);
    EXPECT_TRUE(reader_running(&reader)) << "the key held on from the reader ended the shelf";
    key_tap(&xs, XK_Left);
    EXPECT_TRUE(chosen(1));
    key_tap(&xs, XK_Escape);
    ASSERT_TRUE(wait_reader_exit(&reader, 5000));
    EXPECT_EQ(reader_exit_code(&reader), 0);

    // Its words are found, folded; the lines come with their letters.
    run({ "--search", "ЕЖИК", shelf });
    ASSERT_TRUE(wait_reader_exit(&reader, 20000));
    EXPECT_EQ(reader_exit_code(&reader), 0) << reader_stderr(&reader);
    EXPECT_EQ(reader_stdout(&reader), shelf + "ru.zin\tindex.htm\tЖурнал «Ёжик»\n");
    run({ "--search", "ελληνικα", shelf });
    ASSERT_TRUE(wait_reader_exit(&reader, 20000));
    EXPECT_EQ(reader_stdout(&reader), shelf + "ru.zin\tindex.htm\tВторой номер: Ελληνικά γράμματα.\n");
}

}  // namespace
