// tests/e2e/find_test.cpp - finding in the issue: Ctrl+F opens the find
// window, typing and Enter search every article (in every code page, with
// and without Polish letters), Enter again opens the hit scrolled into view
// and marked, back returns, F3 walks the hits.
#include <X11/keysym.h>

#include <set>
#include <string>

#include "session.h"
#include "common/uifont.h"

namespace {

const article_marker d_marker = { "d.htm", 255, 0, 0 };
enum { ARTICLE_LINES = 70, HIT_LINE = 40 };

// "slask" with its Polish letters (s acute, a ogonek) in each code page, and
// the charset that names it; the index has the word without them.
const struct {
    const article_marker *marker;
    const char *charset;
    const char *word;
} articles[] = {
    { &a_marker, "windows-1250", "\x9c" "l" "\xb9" "sk" },
    { &b_marker, "iso-8859-2", "\xb6" "l" "\xb1" "sk" },
    { &c_marker, "latin2", "\x98" "l" "\xa5" "sk" },
    { &d_marker, "mazovia", "\x9e" "l" "\x86" "sk" },
    { &index_marker, "", "slask" },
};

const char scripts_first[] = "Журнал Ελλάδα", scripts_line[] = "Słowo: слово λόγος";

// A long article of coloured lines with the word alone on line HIT_LINE.
std::string article_with_word(const article_marker &m, const char *charset, const char *word)
{
    std::string s = "<html><head>";
    if (*charset)
        s += std::string("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=") + charset + "\">";
    s += "</head><body>\n" + marker_line(m);
    s += coloured_lines_with_word(ARTICLE_LINES, HIT_LINE, word);
    return s + "</body></html>\n";
}

class Find : public ReaderTest {
protected:
    const skin_geometry &g = builtin_skin;
    int page = builtin_skin.text_y2 - builtin_skin.text_y1;

    void SetUp() override
    {
        ReaderTest::SetUp();
        prepare();
        remove_skin();
        std::vector<dat_object> objects = { { "zin.cfg", std::string("ident = \"find\"\n") } };
        for (const auto &a : articles)
            objects.push_back({ a.marker->name, article_with_word(*a.marker, a.charset, a.word) });
        // A UTF-8 article of other scripts, linked from nowhere.
        objects.push_back({ "e.htm", std::string("<html><head><meta charset=\"utf-8\"></head><body>") + scripts_first +
                                         "<br>s\xc5\x82owo<br>" + scripts_line + "<br></body></html>\n" });
        std::string zin = tree.root + "find.zin";
        ASSERT_TRUE(build_issue(zin, objects));
        ASSERT_TRUE(open_issue(zin, g, index_marker));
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
    int window_open(void)
    {
        return wait_for_screen(&xs, &shot, [](const rgb_image *img) {
            return centred_kit_text_at(img, 320, 46, "FIND IN THE ISSUE", rgb{ 0, 0, 0 }, rgb{ 255, 255, 255 });
        }, 3000);
    }
    int status(const char *text)
    {
        return wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            return kit_text_at(img, 40, 98, text, rgb{ 0, 0, 0 }, rgb{ 255, 255, 255 });
        }, 3000);
    }
    // Near-black pixels on the hit's line over the word's place (its first
    // 28 pixels): inverted by the mark, the white around the glyphs; about a
    // quarter of them on the plain line, the glyphs' ink.
    int mark_pixels(const rgb_image *img, int line_top)
    {
        int n = 0;
        for (int y = line_top + 2; y < line_top + g.line_pitch - 2; y++)
            for (int x = g.text_x1 + 1; x < g.text_x1 + 29; x++)
                n += near_colour(pixel_at(img, x, y), 0, 0, 0, 40);
        return n;
    }
    // The hit line a third of the way down, the mark on it.
    int hit_in_view(void)
    {
        int expected = page / 3 - HIT_LINE * g.line_pitch;
        return wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            int offset;
            return long_article_offset(img, g, &offset) && offset == expected &&
                   mark_pixels(img, g.text_y1 + page / 3) > 170;
        }, 5000);
    }
    // Row `row` of the list of hits (not the selected one) shows `line`.
    int hit_row(int row, const std::string &line)
    {
        int y = 120 + 2 + row * UI_LINE_H;
        return wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            return find_kit_text(img, 30, y - 3, 40, y + 3, line.c_str(), rgb{ 0, 0, 0 }, rgb{ 255, 255, 255 });
        }, 3000);
    }
    // Which article shows at its top (after Home).
    const article_marker *article_at_top(void)
    {
        key_tap(&xs, XK_Home);
        const article_marker *found = NULL;
        wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            for (const auto &a : articles)
                if (shows_marker(img, g, *a.marker))
                    found = a.marker;
            return found != NULL;
        }, 3000);
        return found;
    }
};

TEST_F(Find, FindsTheWordInEveryCodePageOpensEachHitInViewAndBackReturns)
{
    with(XK_Control_L, XK_f);
    ASSERT_TRUE(window_open()) << "Ctrl+F opened no find window";
    type("SLASK");
    key_tap(&xs, XK_Return);
    ASSERT_TRUE(status("Found: 5")) << "not one hit in each article";
    // The first hit is selected: its row inverted in the list's focus frame,
    // which touches none of its letters; the letters are anti-aliased.
    EXPECT_TRUE(focus_frame_clear(&shot, 32, 30 + 580 - 3, 122)) << "the focus frame touches the row's letters";
    EXPECT_GT(ink_levels(&shot, 40, 98, 200, 98 + UI_LINE_H - 1, rgb{ 255, 255, 255 }), 2);
    key_tap(&xs, XK_Return);
    EXPECT_TRUE(hit_in_view()) << "the first hit is not in view and marked";
    // The mark goes with the next move: a line down, the word unmarked a
    // line higher.
    key_tap(&xs, XK_Down);
    int moved = page / 3 - HIT_LINE * g.line_pitch - g.line_h, word_top = g.text_y1 + page / 3 - g.line_h;
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        int offset;
        return long_article_offset(img, g, &offset) && offset == moved;
    }, 3000));
    EXPECT_LT(mark_pixels(&shot, word_top), 120) << "the mark stayed after a move";
    EXPECT_GT(mark_pixels(&shot, word_top), 20) << "the word is not where it was";
    const article_marker *first = article_at_top();
    ASSERT_NE(first, nullptr);
    // Back returns to the article the hit was opened from.
    key_tap(&xs, XK_BackSpace);
    EXPECT_TRUE(wait_marker(g, index_marker)) << "back did not return to the index";

    // F3 walks the other hits, each in another article, then round again.
    std::set<const article_marker *> seen = { first };
    for (int i = 0; i < 4; i++) {
        key_tap(&xs, XK_F3);
        EXPECT_TRUE(hit_in_view()) << "hit " << i + 2 << " not in view";
        seen.insert(article_at_top());
    }
    EXPECT_EQ(seen.size(), 5u) << "the hits are not one in each article";
    key_tap(&xs, XK_F3);
    EXPECT_TRUE(hit_in_view());
    EXPECT_EQ(article_at_top(), first) << "F3 did not go round to the first hit";
    with(XK_Shift_L, XK_F3);
    EXPECT_TRUE(hit_in_view());
    EXPECT_NE(article_at_top(), first) << "Shift+F3 did not go back to the last hit";
    EXPECT_EQ(quit_with_esc(), 0);
}

// The list of hits shows their lines with the real letters: the Polish ones
// of every code page, and Cyrillic and Greek ones of a UTF-8 article.
TEST_F(Find, HitsAreListedWithTheRealLettersOfEveryCodePageAndScript)
{
    with(XK_Control_L, XK_f);
    ASSERT_TRUE(window_open());
    type("slask");
    key_tap(&xs, XK_Return);
    ASSERT_TRUE(status("Found: 5"));
    // Each article's first line (its marker) padded to its column, then
    // the hit's line; the first row (selected) aside.
    const std::string first = std::string(20, 'M') + "   | ";
    int polish = 0, plain = 0;
    for (int row = 1; row < 5; row++) {
        int p = hit_row(row, first + "śląsk");
        polish += p;
        plain += !p && hit_row(row, first + "slask");
    }
    EXPECT_GE(polish, 3) << "the Polish letters of the code pages are not shown";
    EXPECT_EQ(polish + plain, 4);
    for (int i = 0; i < 5; i++)
        key_tap(&xs, XK_BackSpace);
    type("SLOWO");
    key_tap(&xs, XK_Return);
    ASSERT_TRUE(status("Found: 2"));
    std::string line = std::string(scripts_first) + std::string(22 - 13, ' ') + " | " + scripts_line;
    EXPECT_TRUE(hit_row(1, line)) << "the letters beyond Latin are not shown";
    key_tap(&xs, XK_Escape);
    EXPECT_TRUE(wait_marker(g, index_marker));
    EXPECT_EQ(quit_with_esc(), 0);
}

TEST_F(Find, AWordTheIssueLacksIsSaidSoAndEscClosesOnlyTheWindow)
{
    key_tap(&xs, XK_slash);
    ASSERT_TRUE(window_open()) << "/ opened no find window";
    type("zebra");
    key_tap(&xs, XK_Return);
    EXPECT_TRUE(status("Not found in this issue."));
    key_tap(&xs, XK_Escape);
    EXPECT_TRUE(wait_marker(g, index_marker)) << "Esc did not close the window";
    sleep_ms(500);
    EXPECT_TRUE(reader_running(&reader)) << "Esc in the window also ended the reader";
    // The box keeps its text; a new word searches anew.
    with(XK_Control_L, XK_f);
    ASSERT_TRUE(window_open());
    for (int i = 0; i < 5; i++)
        key_tap(&xs, XK_BackSpace);
    type("slask");
    key_tap(&xs, XK_Return);
    EXPECT_TRUE(status("Found: 5"));
    key_tap(&xs, XK_Escape);
    EXPECT_TRUE(wait_marker(g, index_marker));
    EXPECT_EQ(quit_with_esc(), 0);
}

}  // namespace
