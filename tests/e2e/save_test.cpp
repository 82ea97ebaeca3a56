// tests/e2e/save_test.cpp - the save button of the real reader with the
// shipped skin: the article's text as UTF-8 in SAVE/, every character the one
// drawn on the page, and a notice on the page of where it went or why not.
#include <X11/keysym.h>
#include <sys/stat.h>
#include <time.h>

#include "session.h"
#include "common/uifont.h"

// The save button of the shipped skin, and where the notice's text starts:
// the foot of the text area.
static const int save_x = 590, save_y = 435;
// The notice: the reader's own font on a dark strip at the text area's foot.
static const int notice_x = 8 + 4, notice_y = 395 - UI_LINE_H;
static int notice_at(const rgb_image *img, const std::string &notice)
{
    return kit_text_at(img, notice_x, notice_y, notice.c_str(), rgb{ 255, 255, 255 }, rgb{ 32, 32, 32 });
}

// The index: its marker, then an ascii block of box drawing bytes of the
// DOS code page and a line of normal text with a byte of Windows-1252.
static std::vector<dat_object> save_issue(void)
{
    std::string index = "<html><body>\n" + marker_line(index_marker) +
                        "<ascii>\xc9\xcd\xbb\xb0\xdb</ascii><br>\ncaf\xe9<br>\n</body></html>\n";
    return { { "zin.cfg", "ident = \"e2e\"\n" }, { "index.htm", index }, { "music.xm", minimal_xm() } };
}

// The bytes of the box drawing characters the ascii font draws for
// C9 CD BB B0 DB: U+2554 U+2550 U+2557 U+2591 U+2588.
static const char box_utf8[] = "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\xe2\x96\x91\xe2\x96\x88";

static long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

class SaveButton : public ReaderTest {
protected:
    void click_save(void)
    {
        point(save_x, save_y);
        click(&xs);
    }
};

TEST_F(SaveButton, WritesUtf8AsDrawnAndSaysWhere)
{
    prepare();
    std::string zin = tree.root + "save.zin";
    ASSERT_TRUE(build_issue(zin, save_issue()));
    ASSERT_TRUE(open_issue(zin, shipped_skin, index_marker));
    click_save();
    std::string file = tree.save + "index.htm.txt";
    std::string notice = "Saved: " + file;
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        return notice_at(img, notice);
    }, 3000)) << "no notice of the save";
    std::string text = read_file(file);
    EXPECT_NE(text.find(box_utf8), std::string::npos) << text;
    // Without a code page, normal text's 0xE9 is drawn as e-acute.
    EXPECT_NE(text.find("caf\xc3\xa9"), std::string::npos) << text;
    // Well-formed UTF-8 throughout: no raw byte of the article is left.
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 0;
        ASSERT_NE(n, 0u) << "byte " << (int)c << " at " << i;
        ASSERT_LE(i + n, text.size());
        for (size_t k = 1; k < n; k++)
            ASSERT_EQ((unsigned char)text[i + k] >> 6, 2) << "at " << i;
        i += n;
    }
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_TRUE(recorded_messages(&tree).empty());
}

// A SAVE folder that cannot be written: no message box, a notice with the
// reason, and the reader goes on.
TEST_F(SaveButton, AFailedSaveSaysWhyOnThePage)
{
    prepare();
    std::string zin = tree.root + "save.zin";
    ASSERT_TRUE(build_issue(zin, save_issue()));
    ASSERT_TRUE(open_issue(zin, shipped_skin, index_marker));
    // A folder in the file's place cannot be opened for writing.
    ASSERT_EQ(mkdir((tree.save + "index.htm.txt").c_str(), 0755), 0);
    click_save();
    std::string notice = "Cannot save SAVE/index.htm.txt (Is a directory).";
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        return notice_at(img, notice);
    }, 3000)) << "no notice of the failed save";
    EXPECT_TRUE(reader_running(&reader));
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_TRUE(recorded_messages(&tree).empty());
}

// The notice lasts about four seconds on a still page, with no input to
// wake the reader, and stays with the article it was saved from.
TEST_F(SaveButton, TheNoticeEndsByItselfAndStaysWithItsArticle)
{
    prepare();
    std::string zin = tree.root + "nav.zin";
    ASSERT_TRUE(build_issue(zin, navigation_issue()));
    ASSERT_TRUE(open_issue(zin, shipped_skin, index_marker));
    std::string notice = "Saved: " + tree.save + "index.htm.txt";
    auto shown = [&](const rgb_image *img) { return notice_at(img, notice); };
    click_save();
    ASSERT_TRUE(wait_for_screen(&xs, &shot, shown, 3000)) << "no notice of the save";
    long seen = now_ms();
    // Still there a little before its time.
    sleep_ms(2500);
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_TRUE(shown(&shot)) << "the notice ended early";
    // Gone soon after, the pointer and keys left alone.
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) { return !shown(img); }, 3500))
        << "the notice stayed on the still page";
    long gone = now_ms() - seen;
    EXPECT_GE(gone, 3000);
    EXPECT_LE(gone, 6000);
    EXPECT_TRUE(shows_marker(&shot, shipped_skin, index_marker)) << "the page went with the notice";

    // Saved again, then another article opened at once: it has no notice.
    click_save();
    ASSERT_TRUE(wait_for_screen(&xs, &shot, shown, 3000)) << "no notice of the second save";
    key_tap(&xs, XK_Tab);
    key_tap(&xs, XK_Return);
    ASSERT_TRUE(wait_marker(shipped_skin, a_marker)) << "the link was not followed";
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_FALSE(shown(&shot)) << "the notice came along into another article";
    EXPECT_FALSE(notice_at(&shot, "Saved:")) << "a notice on another article";
    EXPECT_EQ(quit_with_esc(), 0);
}
