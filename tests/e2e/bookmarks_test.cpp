// tests/e2e/bookmarks_test.cpp - bookmarks across a restart: Ctrl+D keeps a
// place, leaving keeps the last place read, and after a restart Ctrl+B lists
// the last place (at the top, selected) and the bookmark, each opening where
// it was; the restart itself opens the last place read; Delete removes
// one; a damaged file is ignored and written anew.
#include <X11/keysym.h>

#include <string>

#include "session.h"
#include "common/uifont.h"

namespace {

class Bookmarks : public ReaderTest {
protected:
    const skin_geometry &g = builtin_skin;
    std::string zin;

    void SetUp() override
    {
        ReaderTest::SetUp();
        prepare();
        remove_skin();
        zin = tree.root + "long.zin";
        ASSERT_TRUE(build_issue(zin, long_issue(60)));
    }
    void with(unsigned long modifier, unsigned long keysym)
    {
        key_down(&xs, modifier);
        key_tap(&xs, keysym);
        key_up(&xs, modifier);
    }
    // Waits until the page stands `lines` lines down.
    int at_line(int lines)
    {
        return wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            int offset;
            return long_article_offset(img, g, &offset) && offset == -lines * g.line_h;
        }, 5000);
    }
    void down(int n)
    {
        for (int i = 0; i < n; i++)
            key_tap(&xs, XK_Down);
    }
    int window_open(void)
    {
        return wait_for_screen(&xs, &shot, [](const rgb_image *img) {
            return centred_kit_text_at(img, 320, 46, "BOOKMARKS", rgb{ 0, 0, 0 }, rgb{ 255, 255, 255 });
        }, 3000);
    }
};

TEST_F(Bookmarks, APlaceKeptAndTheLastPlaceReadOpenWhereTheyWereAfterARestart)
{
    ASSERT_TRUE(open_issue(zin, g, index_marker));
    down(5);
    ASSERT_TRUE(at_line(5));
    with(XK_Control_L, XK_d);
    sleep_ms(300);
    EXPECT_TRUE(file_exists(tree.save + "bookmarks.cfg")) << "Ctrl+D wrote no bookmarks file";
    down(3);
    ASSERT_TRUE(at_line(8));
    ASSERT_EQ(quit_with_esc(), 0);

    // Started again: at the last place read; Home takes it to the top, and
    // the list offers both places.
    run({ zin });
    EXPECT_TRUE(at_line(8)) << "the restart did not open the last place read";
    key_tap(&xs, XK_Home);
    ASSERT_TRUE(at_line(0));
    with(XK_Control_L, XK_b);
    ASSERT_TRUE(window_open()) << "Ctrl+B opened no bookmarks window";
    // One bookmark and, first and selected, the last place: Enter opens it.
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        return kit_text_at(img, 40, 74, "Bookmarks: 1", rgb{ 0, 0, 0 }, rgb{ 255, 255, 255 });
    }, 3000));
    // The last place, selected: inverted in the focus frame, which touches
    // none of its letters.
    EXPECT_TRUE(focus_frame_clear(&shot, 32, 30 + 580 - 3, 100)) << "the focus frame touches the row's letters";
    EXPECT_GT(ink_levels(&shot, 40, 74, 200, 74 + UI_LINE_H - 1, rgb{ 255, 255, 255 }), 2);
    key_tap(&xs, XK_Return);
    EXPECT_TRUE(at_line(8)) << "the last place read did not open where it was";
    key_tap(&xs, XK_BackSpace);
    EXPECT_TRUE(at_line(0)) << "back did not return to the index's top, where it was left";
    with(XK_Control_L, XK_b);
    ASSERT_TRUE(window_open());
    key_tap(&xs, XK_Down);
    key_tap(&xs, XK_Return);
    EXPECT_TRUE(at_line(5)) << "the bookmark did not open where it was";

    // Delete removes the selected bookmark; Esc closes the window only.
    with(XK_Control_L, XK_b);
    ASSERT_TRUE(window_open());
    key_tap(&xs, XK_Down);
    key_tap(&xs, XK_Delete);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        return kit_text_at(img, 40, 74, "Bookmarks: 0", rgb{ 0, 0, 0 }, rgb{ 255, 255, 255 });
    }, 3000)) << "Delete removed nothing";
    key_tap(&xs, XK_Escape);
    EXPECT_TRUE(at_line(5));
    sleep_ms(300);
    EXPECT_TRUE(reader_running(&reader)) << "Esc in the window also ended the reader";
    ASSERT_EQ(quit_with_esc(), 0);
    std::string file = read_file(tree.save + "bookmarks.cfg");
    EXPECT_EQ(file.find("\nmark "), std::string::npos) << file;
    EXPECT_NE(file.find("\nlast -" + std::to_string(5 * g.line_h) + " index.htm\n"), std::string::npos) << file;
}

TEST_F(Bookmarks, ADamagedFileIsIgnoredWithOneLineAndWrittenAnew)
{
    std::string junk;
    for (int i = 0; i < 3000; i++)
        junk += (char)((i * 7919) & 255);
    ASSERT_TRUE(write_file(tree.save + "bookmarks.cfg", junk));
    ASSERT_TRUE(open_issue(zin, g, index_marker));
    down(2);
    ASSERT_TRUE(at_line(2));
    with(XK_Control_L, XK_d);
    sleep_ms(300);
    ASSERT_EQ(quit_with_esc(), 0);
    std::string err = reader_stderr(&reader);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("bookmarks.cfg"), std::string::npos) << err;
    std::string file = read_file(tree.save + "bookmarks.cfg");
    EXPECT_EQ(file.rfind("paginor-bookmarks 1\n", 0), 0u) << "the file was not written anew";
    EXPECT_NE(file.find("\nmark -" + std::to_string(2 * g.line_h) + " index.htm\n"), std::string::npos) << file;
    EXPECT_EQ(file.substr(file.size() - 4), "end\n");
    EXPECT_FALSE(file_exists(tree.save + "bookmarks.tmp"));
}

// Reading only the index from its top and leaving writes no file.
TEST_F(Bookmarks, NothingReadNothingWritten)
{
    ASSERT_TRUE(open_issue(zin, g, index_marker));
    ASSERT_EQ(quit_with_esc(), 0);
    EXPECT_FALSE(file_exists(tree.save + "bookmarks.cfg"));
}

}  // namespace
