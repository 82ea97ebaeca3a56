// tests/demo/article_render_test.cpp - the first article on screen: a test
// issue's index with text, two font styles, a colour, a link, a bitmap
// picture, a logo, a rule, a PRE and an ASCII block, shown by the real reader
// with the shipped skin and with the built-in one, at 24 and 16 bits. Known
// places are checked pixel by pixel, and the whole text area against the
// text engine's own drawing of the same article.
#include <X11/keysym.h>
#include <stdlib.h>

#include <tuple>

#include "engine.h"
#include "session.h"
#include "skin/skin.h"

static std::string index_markup(void)
{
    std::string m =
        "<HTML><BODY>\n"
        "<LOGO SRC=\"logo.bmp\">"
        "<FONT COLOR=\"#FF8000\" BGCOLOR=\"#FF8000\">MMMMMMMMMMMM</FONT><BR>\n"
        "<IMG SRC=\"pic.bmp\"><BR>\n"
        "Plain text, <FONT CLASS=\"arial20b\">a bold style</FONT> and <FONT CLASS=\"cour15\">a fixed one</FONT>,\n"
        "<FONT COLOR=\"#40C040\">green words</FONT> and <A HREF=\"a.htm\">a link</A>.<BR>\n"
        "<HR>\n"
        "<PRE>\n"
        "  +--+  pre\n"
        "  |  |  block\n"
        "</PRE>\n"
        "<ASCII>\n";
    m += std::string("  \xB0\xB1\xB2\xDB  \xC9\xCD\xCD\xBB\n");
    m += "</ASCII>\n"
         "After the blocks.<BR>\n"
         "</BODY></HTML>\n";
    return m;
}

static std::vector<dat_object> render_issue(void)
{
    return {
        { "zin.cfg", "ident = \"render\"\n" },
        { "index.htm", index_markup() },
        { "a.htm", "<BODY>Article A<BR></BODY>" },
        { "pic.bmp", solid_bmp(40, 30, 0, 200, 100) },
        { "logo.bmp", solid_bmp(20, 12, 200, 40, 200) },
    };
}

// Screen depth, and whether the skin file is there.
class FirstArticle : public ReaderTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(FirstArticle, DrawnAsTheEngineDrawsItWithItsPicturesInPlace)
{
    int depth = std::get<0>(GetParam());
    bool shipped = std::get<1>(GetParam());
    prepare(depth);
    if (!shipped)
        remove_skin();
    const skin_geometry &g = shipped ? shipped_skin : builtin_skin;
    std::string zin = tree.root + "render.zin";
    ASSERT_TRUE(build_issue(zin, render_issue()));
    ASSERT_TRUE(engine_open(zin, "", shipped)) << "the test issue does not load in the engine";
    const article_view &v = engine_view("index.htm");

    run({ zin });
    move_pointer(&xs, 450, 40);
    int shown = 0;
    for (int i = 0; i < 30 && !shown; i++) {
        if (g.has_intro)
            key_tap(&xs, XK_x);   // a key the reader loop does not take: a late tap scrolls nothing
        shown = wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            return near_colour(pixel_at(img, g.text_x1 + 5, g.text_y1 + 5), 255, 128, 0, 10);
        }, 300);
    }
    ASSERT_TRUE(shown) << "the article's first line did not appear";
    // The first line can be on screen before the rest of the frame is (a
    // busy X server takes a frame in pieces): read the screen again until
    // it matches the engine's drawing, or the time is up.
    double share = 0, want = depth == 24 ? 0.995 : 0.98;
    wait_for_screen(&xs, &shot, [&](const rgb_image *img) { return (share = engine_match(img, v)) > want; }, 3000);
    const char *dir = getenv("PAGINOR_SCREENSHOT_DIR");
    if (dir && depth == 24)
        save_png(&shot, std::string(dir) + (shipped ? "/article-shipped.png" : "/article-builtin.png"));

    // Known places: the coloured box of the first line, the picture at the
    // start of the second line, the logo at the text area's right edge.
    EXPECT_TRUE(near_colour(pixel_at(&shot, g.text_x1 + 40, g.text_y1 + g.line_h / 2), 255, 128, 0, 8));
    EXPECT_TRUE(near_colour(pixel_at(&shot, g.text_x1 + 20, g.text_y1 + g.line_h + 15), 0, 200, 100, 8))
        << "the picture is not at the start of the second line";
    int text_w = g.text_x2 - g.text_x1;
    EXPECT_TRUE(near_colour(pixel_at(&shot, g.text_x1 + text_w - 8 - 10, g.text_y1 + 6), 200, 40, 200, 8))
        << "the logo is not 8 pixels from the right edge at the first line's top";

    EXPECT_GT(share, want) << "the text area differs from the engine's drawing";
    EXPECT_EQ(quit_with_esc(), 0);
}

INSTANTIATE_TEST_SUITE_P(DepthsAndSkins, FirstArticle,
                         ::testing::Combine(::testing::Values(24, 16), ::testing::Values(true, false)),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>> &p) {
                             return "depth" + std::to_string(std::get<0>(p.param)) +
                                    (std::get<1>(p.param) ? "_shipped_skin" : "_builtin_skin");
                         });
