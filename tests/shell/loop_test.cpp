// tests/shell/loop_test.cpp - history moves, scrolling by keys and wheel, the
// link under the pointer, and the saved text of an article.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <algorithm>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <allegro.h>
#include "shell/loop.h"
#include "shell/history.h"
#include "shell/focus.h"
#include "shell/keys.h"
#include "shell/keypress.h"
#include "shell/panel.h"
#include "shell/pointer.h"
#include "shell/save.h"
#include "shell/scroll.h"
#include "shell/paginor.h"
#include "common/allbase.h"
#include "skin/skin.h"
#include "text/layout.h"
#include "text/polish.h"
#include "text/render.h"
#include "text/stream.h"

namespace {

std::vector<std::string> opened;

void sleep_ms_here(int ms)
{
    usleep((useconds_t)ms * 1000);
}

// Stands in for release + compile: records the article the way the compiler
// does (name and kind at the current entry, the arrows from the counters).
void fake_open(const char *name)
{
    const char *history_begin = (const char *)links_level;
    const char *history_end = (const char *)(links_level + HISTORY_SIZE);
    EXPECT_FALSE(name >= history_begin && name < history_end)
        << "the name handed on lives in the history it rewrites";
    opened.push_back(name);
    snprintf(links_level[links_level_nr].name, LINK_NAME_SIZE, "%s", name);
    links_level[links_level_nr].kind = LINK_KIND_ARTICLE;
    left_arrow_active = links_level_nr > 0 ? -1 : 0;
    right_arrow_active = links_level_nr < links_level_history_nr ? -1 : 0;
}

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        create_history();
        memset(links_level, 0, HISTORY_SIZE * sizeof(link_entry));
        open_article = fake_open;
        opened.clear();
        fake_open("index.htm");   // what start-up compiles first
        opened.clear();
    }
    void TearDown() override
    {
        free(links_level);
        links_level = NULL;
    }
};

TEST_F(HistoryTest, BackTwiceThenFollowAndIndex)
{
    history_follow("A");
    history_follow("B");
    EXPECT_EQ(links_level_nr, 2);
    EXPECT_EQ(left_arrow_active, -1);
    EXPECT_EQ(right_arrow_active, 0);

    history_back();
    history_back();
    EXPECT_EQ(opened, (std::vector<std::string>{ "A", "B", "A", "index.htm" }));
    EXPECT_EQ(links_level_nr, 0);
    EXPECT_EQ(links_level_history_nr, 2);
    EXPECT_EQ(left_arrow_active, 0);
    EXPECT_EQ(right_arrow_active, -1);

    history_follow("C");
    EXPECT_EQ(links_level_nr, 1);
    EXPECT_EQ(links_level_history_nr, 1);
    EXPECT_STREQ(links_level[0].name, "index.htm");
    EXPECT_STREQ(links_level[1].name, "C");
    EXPECT_EQ(right_arrow_active, 0);
    opened.clear();
    history_forward();   // B is out of reach now
    EXPECT_TRUE(opened.empty());

    history_back();
    history_forward();
    EXPECT_EQ(opened, (std::vector<std::string>{ "index.htm", "C" }));

    history_index();
    EXPECT_EQ(opened.back(), "index.htm");
    EXPECT_EQ(links_level_nr, 0);
    EXPECT_EQ(links_level_history_nr, 0);
    EXPECT_EQ(left_arrow_active, 0);
    EXPECT_EQ(right_arrow_active, 0);
}

TEST_F(HistoryTest, MovesCountOpenedArticles)
{
    int before = articles_opened;
    history_back();      // nothing to go back to
    history_forward();   // nothing ahead
    EXPECT_EQ(articles_opened, before);
    history_follow("A");
    history_back();
    history_index();
    EXPECT_EQ(articles_opened, before + 3);
}

TEST_F(HistoryTest, FullHistoryDropsTheOldestEntry)
{
    char name[32];
    for (int i = 0; i < HISTORY_SIZE + 100; i++) {
        snprintf(name, sizeof name, "L%d", i);
        history_follow(name);
        ASSERT_LE(links_level_nr, HISTORY_SIZE - 1);
        ASSERT_EQ(links_level_history_nr, links_level_nr);
    }
    EXPECT_EQ(links_level_nr, HISTORY_SIZE - 1);
    EXPECT_STREQ(links_level[HISTORY_SIZE - 1].name, "L1099");
    EXPECT_STREQ(links_level[0].name, "L100");
    EXPECT_STREQ(opened.back().c_str(), "L1099");

    for (int i = 0; i < HISTORY_SIZE - 1; i++)
        history_back();
    EXPECT_EQ(opened.back(), "L100");
    EXPECT_EQ(left_arrow_active, 0);
    EXPECT_EQ(right_arrow_active, -1);
}

TEST_F(HistoryTest, LongNamesStayWithinTheirEntry)
{
    std::string longest(LINK_NAME_SIZE + 40, 'X');
    history_follow(longest.c_str());
    EXPECT_EQ(strlen(links_level[1].name), (size_t)LINK_NAME_SIZE - 1);
    EXPECT_EQ(links_level[2].name[0], 0);
}

void clear_keys(void)
{
    for (int i = 0; i < KEY_MAX; i++)
        key[i] = 0;
}

TEST(ScrollTest, KeysActEachInTheirOrder)
{
    const int page = 295, step = 14;
    struct {
        std::vector<int> keys;
        int start, end_height, want;
        const char *what;
    } cases[] = {
        { { KEY_UP, KEY_DOWN }, -100, 1000, -100, "up and down cancel" },
        { { KEY_DOWN }, -100, 1000, -114, "down" },
        { { KEY_UP }, -100, 1000, -86, "up" },
        { { KEY_UP }, -5, 1000, 0, "up past the top is clamped" },
        { { KEY_PGDN }, 0, 1000, -(page - step), "page down keeps one line" },
        { { KEY_PGUP }, -400, 1000, -400 + (page - step), "page up keeps one line" },
        { { KEY_PGDN }, -600, 1000, page - 1000, "page down stops at the end" },
        { { KEY_PGDN }, 0, 200, 0, "a short article does not page" },
        { { KEY_HOME }, -400, 1000, 0, "home" },
        { { KEY_END }, 0, 1000, page - 1000, "end" },
        { { KEY_END }, -50, 100, 0, "end of a short article" },
        { { KEY_END, KEY_HOME }, -50, 1000, page - 1000, "end comes after home" },
        { { KEY_HOME, KEY_DOWN }, -50, 1000, 0, "home comes after down" },
        { { KEY_DOWN }, page - 1000, 1000, page - 1000, "no further than the end" },
        { { KEY_DOWN }, 0, 200, 0, "a short article does not scroll" },
        { { KEY_DOWN }, -2000, 1000, page - 1000, "a place past the end comes back to it" },
    };
    for (const auto &c : cases) {
        clear_keys();
        for (int k : c.keys)
            key[k] = 1;
        text_move = step;
        text_end = c.end_height;
        text_start_pos_y = c.start;
        application_end = 0;
        scroll_by_keys(page);
        clamp_scroll(page);
        EXPECT_EQ(text_start_pos_y, c.want) << c.what;
        EXPECT_EQ(application_end, 0) << c.what;
    }
    clear_keys();
    key[KEY_ESC] = 1;
    text_start_pos_y = -28;
    scroll_by_keys(page);
    EXPECT_EQ(application_end, -1);
    EXPECT_EQ(text_start_pos_y, -28);
    application_end = 0;
    clear_keys();
}

TEST(ScrollTest, WheelMovesByStepsTowardTheTopForPositiveTurns)
{
    text_move = 14;
    sensitive_mouse_z = 1;
    last_mouse_z = 0;
    text_start_pos_y = -100;
    mouse_z = 2;
    scroll_by_wheel();
    EXPECT_EQ(text_start_pos_y, -72);
    EXPECT_EQ(last_mouse_z, 2);
    scroll_by_wheel();   // no new movement
    EXPECT_EQ(text_start_pos_y, -72);
    mouse_z = -3;
    scroll_by_wheel();
    EXPECT_EQ(text_start_pos_y, -142);
    EXPECT_EQ(last_mouse_z, -3);
    mouse_z = 20;
    scroll_by_wheel();
    text_end = 1000;
    clamp_scroll(295);
    EXPECT_EQ(text_start_pos_y, 0);
    mouse_z = -200;
    scroll_by_wheel();
    clamp_scroll(295);
    EXPECT_EQ(text_start_pos_y, 295 - 1000) << "the wheel went past the end";
    mouse_z = last_mouse_z = 0;
}

TEST(LinkTest, FirstLinkUnderThePointerWithScrollAndTextAreaRows)
{
    link_entry table[3] = {};
    // Two overlapping links, and one further down the article.
    table[0] = { "FIRST", 1, 20, 110, 100, 130 };
    table[1] = { "SECOND", 1, 50, 105, 200, 140 };
    table[2] = { "LOW", 1, 20, 380, 100, 420 };
    link_entry *saved_links = links;
    int saved_nr = link_nr;
    links = table;
    link_nr = 3;
    text_area = { 8, 100, 631, 395 };

    struct {
        int x, y, scroll, want;
        const char *what;
    } cases[] = {
        { 60, 120, 0, 0, "overlap: earlier link wins" },
        { 150, 120, 0, 1, "second only" },
        { 20, 120, 0, -1, "left border is outside" },
        { 100, 120, 0, 1, "right border of the first is outside it: the second" },
        { 200, 120, 0, -1, "right border of the second" },
        { 60, 110, 0, 1, "top border of the first, inside the second" },
        { 60, 400, 0, -1, "below the text area" },
        { 60, 390, 0, 2, "low link inside the area" },
        { 60, 370, -20, 2, "scrolled up by 20" },
        { 60, 120, -20, -1, "scrolled: the first link moved away" },
        { 60, 101, -290, 2, "partly scrolled out: top row still reacts" },
        { 60, 95, -290, -1, "partly scrolled out: above the text area" },
    };
    for (const auto &c : cases) {
        text_start_pos_y = c.scroll;
        EXPECT_EQ(find_link_under(c.x, c.y), c.want) << c.what;
    }
    link_nr = 0;
    EXPECT_EQ(find_link_under(60, 120), -1);
    links = saved_links;
    link_nr = saved_nr;
    text_start_pos_y = 0;
}

TEST(SaveTest, ArticleNamesReduceToPlainFileNames)
{
    struct {
        const char *name, *want;
    } cases[] = {
        { "index.htm", "index.htm" },
        { "ART/ONE.HTM", "ARTONE.HTM" },
        { "../../etc/passwd", "....etcpasswd" },
        { "a b\\c:d*e?f", "abcdef" },
        { "KR\xc3\xb3L_1-2", "KRL_1-2" },
        { "", "article" },
        { "///", "article" },
    };
    char out[LINK_NAME_SIZE];
    for (const auto &c : cases) {
        reduce_article_name(c.name, out, sizeof out);
        EXPECT_STREQ(out, c.want) << c.name;
    }
    char small[5];
    reduce_article_name("abcdefgh", small, sizeof small);
    EXPECT_STREQ(small, "abcd");
}

std::string utf8_of(unsigned int u)
{
    std::string s;
    if (u < 0x80) {
        s += (char)u;
    } else if (u < 0x800) {
        s += (char)(0xc0 | (u >> 6));
        s += (char)(0x80 | (u & 0x3f));
    } else {
        s += (char)(0xe0 | (u >> 12));
        s += (char)(0x80 | ((u >> 6) & 0x3f));
        s += (char)(0x80 | (u & 0x3f));
    }
    return s;
}

// True when `s` is well-formed UTF-8 (no stray, missing or overlong bytes).
bool valid_utf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (n < 0 || i + n >= s.size() + (n == 0 ? 1 : 0))
            return false;
        for (int k = 1; k <= n; k++)
            if (((unsigned char)s[i + k] >> 6) != 2)
                return false;
        if ((n == 1 && c < 0xc2) || (n == 2 && c == 0xe0 && (unsigned char)s[i + 1] < 0xa0))
            return false;
        i += n + 1;
    }
    return true;
}

std::string text_of_stream(const std::vector<unsigned char> &stream, int count)
{
    std::vector<unsigned char> buf(stream);
    unsigned char *saved = compiled_text;
    int saved_count = compiled_text_count;
    compiled_text = buf.data();
    compiled_text_count = count;
    FILE *f = tmpfile();
    EXPECT_TRUE(f != NULL);
    EXPECT_EQ(write_article_text(f), 1);
    std::string out;
    rewind(f);
    int c;
    while ((c = fgetc(f)) != EOF)
        out += (char)c;
    fclose(f);
    compiled_text = saved;
    compiled_text_count = saved_count;
    return out;
}

TEST(SaveTest, StreamBecomesOneTextLinePerLaidOutLine)
{
    // Operands chosen so that a walk which reads them as text shows them:
    // 10 would be a line break, 65.. letters.
    std::vector<unsigned char> s = {
        'H', 'i', TS_LINE_BREAK, 14, 0,
        TS_COLOR, 10, 65, 66, TS_BGCOLOR, 67, 10, 68, TS_FONT_CLASS, 10, 0,
        TS_LINE_OFFSET, 72, 10,
        TS_CENTER, 100, TS_LINK, TS_ON, 65, 10, 'o', 'k', TS_LINK, TS_OFF, TS_FONT_END,
        TS_CENTER, TS_OFF,
        POLISH_CODE_FIRST, POLISH_CODE_FIRST + 17, ' ',
        TS_IMAGE, TS_ON, 'P', 'I', 'C', TS_NAME_END, TS_IMAGE_ADVANCE, 65, 10, 66, 10,
        TS_LOGO, TS_DATA_PICTURE, 'L', 10, TS_NAME_END,
        TS_RULE, TS_LINE_BREAK, 10, 0,
        TS_ASCII, TS_ON, 'a', 0xc4, 10, 'b', 5, TS_ASCII, TS_ASCII_END,
        TS_PRE, TS_ON, 'x', ' ', 'y', 10, 'z', 10, TS_PRE, TS_OFF,
        '!', TS_LINE_BREAK, 0, 0, TS_END, 'J', 'U', 'N', 'K',
    };
    // 0xc4 in the ascii block is the ascii font's glyph of that byte: a
    // horizontal box line in the DOS code page.
    std::string want = "Hi\nok" + utf8_of(polish_unicode[0]) + utf8_of(polish_unicode[17])
        + " \n" + "a" + utf8_of(0x2500) + "\nb\n" + "x y\nz\n" + "!\n";
    EXPECT_EQ(text_of_stream(s, (int)s.size()), want);
}

// Every byte the renderer draws is written as the character it draws: the
// ascii block's bytes as the DOS code page's glyphs, a preformatted block's
// through the code page in force (DOS without one), normal text's Polish
// codes and other bytes through the code page. The file is always UTF-8.
TEST(SaveTest, EveryCharacterIsTheOneTheReaderDrawsInUtf8)
{
    unsigned char saved_codepage = char_codepage;
    struct {
        const char *what;
        unsigned char codepage;
        std::vector<unsigned char> stream;
        std::string want;
    } cases[] = {
        {"ascii block, box drawing and shades", CODEPAGE_NONE,
         {TS_ASCII, TS_ON, 0xc9, 0xcd, 0xbb, 0xb0, 0xdb, 0x80, 0xff, TS_ASCII, TS_ASCII_END, TS_END},
         utf8_of(0x2554) + utf8_of(0x2550) + utf8_of(0x2557) + utf8_of(0x2591) + utf8_of(0x2588) + utf8_of(0xc7)
             + utf8_of(0xa0) + "\n"},
        {"ascii block ignores the code page", CODEPAGE_ISO,
         {TS_ASCII, TS_ON, 0xb1, TS_ASCII, TS_ASCII_END, TS_END}, utf8_of(0x2592) + "\n"},
        {"preformatted block, DOS without a code page", CODEPAGE_NONE,
         {TS_PRE, TS_ON, 0xb3, 'x', TS_PRE, TS_OFF, TS_END}, utf8_of(0x2502) + "x\n"},
        {"preformatted block in ISO 8859-2", CODEPAGE_ISO,
         {TS_PRE, TS_ON, 0xb1, TS_PRE, TS_OFF, TS_END}, utf8_of(codepage_to_unicode(CODEPAGE_ISO, 0xb1)) + "\n"},
        {"normal text beyond the Polish codes", CODEPAGE_NONE, {'a', 0xe9, 0xfc, TS_END},
         "a" + utf8_of(codepage_to_unicode(CODEPAGE_NONE, 0xe9)) + utf8_of(codepage_to_unicode(CODEPAGE_NONE, 0xfc))},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        char_codepage = c.codepage;
        std::string text = text_of_stream(c.stream, (int)c.stream.size());
        EXPECT_EQ(text, c.want);
        EXPECT_TRUE(valid_utf8(text));
    }
    // Every byte from 32 to 255 in each mode and code page: UTF-8 always.
    for (unsigned char cp : {CODEPAGE_NONE, CODEPAGE_MAZOVIA, CODEPAGE_LATIN2, CODEPAGE_WINDOWS, CODEPAGE_ISO}) {
        char_codepage = cp;
        for (int mode = 0; mode < 3; mode++) {
            std::vector<unsigned char> st;
            if (mode == 1)
                st = {TS_ASCII, TS_ON};
            if (mode == 2)
                st = {TS_PRE, TS_ON};
            for (int b = 32; b < 256; b++)
                st.push_back((unsigned char)b);
            st.push_back(TS_END);
            std::string text = text_of_stream(st, (int)st.size());
            EXPECT_TRUE(valid_utf8(text)) << "code page " << (int)cp << ", mode " << mode;
        }
    }
    char_codepage = saved_codepage;
}

TEST(SaveTest, WalkStopsAtTheStreamLengthEvenInsideAnItem)
{
    std::vector<unsigned char> s = { 'A', TS_COLOR, 'B', 'Z', 'Z', 'Z' };
    EXPECT_EQ(text_of_stream(s, 3), "A");
    std::vector<unsigned char> pic = { 'A', TS_IMAGE, TS_ON, 'P', 'Q', 'Z' };
    EXPECT_EQ(text_of_stream(pic, 5), "A");
    std::vector<unsigned char> raw = { TS_ASCII, TS_ON, 'r', TS_END, 'Z' };
    EXPECT_EQ(text_of_stream(raw, 4), "r");
}

class SaveFileTest : public ::testing::Test {
protected:
    char dir[64];
    void SetUp() override
    {
        static int allegro_started;
        if (!allegro_started)
            allegro_started = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
        snprintf(dir, sizeof dir, "/tmp/paginor_save_XXXXXX");
        ASSERT_TRUE(mkdtemp(dir) != NULL);
        snprintf(exe_path, PATH_SIZE, "%s/", dir);
        create_history();
    }
    void TearDown() override
    {
        std::string cmd = std::string("rm -rf ") + dir;
        ASSERT_EQ(system(cmd.c_str()), 0);
        free(links_level);
        links_level = NULL;
        exe_path[0] = 0;
    }
};

std::string slurp(const std::string &path)
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return "<none>";
    int c;
    while ((c = fgetc(f)) != EOF)
        s += (char)c;
    fclose(f);
    return s;
}

TEST_F(SaveFileTest, SaveWritesTheCurrentArticleUnderSave)
{
    ASSERT_EQ(mkdir((std::string(dir) + "/SAVE").c_str(), 0755), 0);
    links_level_nr = 1;
    snprintf(links_level[1].name, LINK_NAME_SIZE, "../ART/ONE.HTM");
    std::vector<unsigned char> s = { 'O', 'n', 'e', TS_LINE_BREAK, 14, 0, 'T', 'w', 'o', TS_END };
    unsigned char *saved = compiled_text;
    int saved_count = compiled_text_count;
    compiled_text = s.data();
    compiled_text_count = (int)s.size();
    save_article();
    compiled_text = saved;
    compiled_text_count = saved_count;
    EXPECT_EQ(slurp(std::string(dir) + "/SAVE/..ARTONE.HTM.txt"), "One\nTwo");
    EXPECT_EQ(std::string(save_notice), "Saved: " + std::string(dir) + "/SAVE/..ARTONE.HTM.txt");
    links_level_nr = 0;
}

TEST_F(SaveFileTest, SaveWithoutTheSaveFolderWritesNothing)
{
    snprintf(links_level[0].name, LINK_NAME_SIZE, "index.htm");
    std::vector<unsigned char> s = { 'x', TS_END };
    unsigned char *saved = compiled_text;
    compiled_text = s.data();
    compiled_text_count = 2;
    testing::internal::CaptureStdout();
    save_article();
    std::string shown = testing::internal::GetCapturedStdout();
    compiled_text = saved;
    // A notice on the page, no message box.
    EXPECT_EQ(shown, "");
    EXPECT_EQ(std::string(save_notice), "Cannot save SAVE/index.htm.txt (No such file or directory).");
    EXPECT_EQ(slurp(std::string(dir) + "/SAVE/index.htm.txt"), "<none>");
}

// The files of a folder, sorted.
std::vector<std::string> files_in(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *d = opendir(folder.c_str());
    if (!d)
        return names;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// A save that cannot be written whole (here a file-size limit, as a full
// disk gives) leaves the earlier save of the article as it was and no file
// of its own; a link standing in the save's place is replaced by the saved
// text, the file it pointed to untouched.
TEST_F(SaveFileTest, AFailedSaveKeepsTheEarlierOneAndALinkIsNeverWrittenThrough)
{
    std::string save = std::string(dir) + "/SAVE/", file = save + "index.htm.txt";
    ASSERT_EQ(mkdir(save.c_str(), 0755), 0);
    snprintf(links_level[0].name, LINK_NAME_SIZE, "index.htm");
    std::vector<unsigned char> s(3000, 'x');
    s.push_back(TS_END);
    unsigned char *saved = compiled_text;
    int saved_count = compiled_text_count;
    compiled_text = s.data();
    compiled_text_count = (int)s.size();

    {
        FILE *f = fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("the earlier save", f);
        fclose(f);
    }
    struct rlimit old_limit, small = { 1024, 1024 };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    small.rlim_max = old_limit.rlim_max;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    save_article();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(std::string(save_notice), "Cannot save SAVE/index.htm.txt (File too large).");
    EXPECT_EQ(slurp(file), "the earlier save");
    EXPECT_EQ(files_in(save), std::vector<std::string>{ "index.htm.txt" });

    std::string precious = std::string(dir) + "/precious.txt";
    {
        FILE *f = fopen(precious.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("a file of the user's", f);
        fclose(f);
    }
    ASSERT_EQ(remove(file.c_str()), 0);
    ASSERT_EQ(symlink(precious.c_str(), file.c_str()), 0);
    save_article();
    compiled_text = saved;
    compiled_text_count = saved_count;
    EXPECT_EQ(std::string(save_notice), "Saved: " + file);
    EXPECT_EQ(slurp(precious), "a file of the user's");
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(slurp(file), std::string(3000, 'x'));
    EXPECT_EQ(files_in(save), std::vector<std::string>{ "index.htm.txt" });
}

}  // namespace

namespace {

// A pass after its wait, over a skin whose menu button lies inside the text
// area on top of a link, and whose setup, help and save buttons are far away.
class InputTest : public HistoryTest {
protected:
    link_entry table[2];
    link_entry *saved_links;
    int saved_nr;
    void SetUp() override
    {
        HistoryTest::SetUp();
        clear_keys();
        memset(table, 0, sizeof table);
        table[0] = { "LINKED.HTM", LINK_KIND_ARTICLE, 20, 120, 200, 140 };
        table[1] = { "OTHER", 2, 20, 160, 200, 180 };
        saved_links = links;
        saved_nr = link_nr;
        links = table;
        link_nr = 2;
        text_area = { 8, 100, 631, 395 };
        menu_area = { 150, 110, 190, 150 };
        left_area = { 300, 400, 340, 440 };
        right_area = { 340, 400, 380, 440 };
        up_area = { 400, 400, 420, 440 };
        down_area = { 420, 400, 440, 440 };
        exit_area = { 500, 400, 540, 440 };
        music_area = { 560, 400, 600, 440 };
        setup_area = help_area = save_area = { -10, -10, -5, -5 };
        text_move = 14;
        text_start_pos_y = 0;
        text_end = 100000;   // an article far longer than the page
        last_mouse_z = mouse_z = 0;
        application_end = 0;
        music = 0;
        forget_presses();
    }
    void TearDown() override
    {
        forget_presses();
        links = saved_links;
        link_nr = saved_nr;
        mouse_x = mouse_y = mouse_b = 0;
        application_end = 0;
        music = 0;
        HistoryTest::TearDown();
    }
    // A new press: a pass with the button up first, then one with `buttons`.
    void press(int x, int y, int buttons, int link)
    {
        mouse_b = 0;
        choosen_link = -1;
        act_on_input(295);
        hold(x, y, buttons, link);
    }
    // The next pass with the button still held.
    void hold(int x, int y, int buttons, int link)
    {
        mouse_x = x;
        mouse_y = y;
        mouse_b = buttons;
        choosen_link = link;
        act_on_input(295);
    }
    // What the mouse driver reports between passes: the pointer at (x, y)
    // with `buttons` held, the change in `flags`.
    void report(int x, int y, int buttons, int flags)
    {
        mouse_x = x;
        mouse_y = y;
        mouse_b = buttons;
        note_mouse_change(flags);
    }
    // A click at (x, y) let go before the next pass, the pointer then moved
    // away off any link.
    void short_click(int x, int y, int button)
    {
        int down = button == 1 ? MOUSE_FLAG_LEFT_DOWN : MOUSE_FLAG_RIGHT_DOWN;
        int up = button == 1 ? MOUSE_FLAG_LEFT_UP : MOUSE_FLAG_RIGHT_UP;
        report(x, y, 0, MOUSE_FLAG_MOVE);
        report(x, y, button, down);
        report(x, y, 0, up);
        report(600, 300, 0, MOUSE_FLAG_MOVE);
    }
};

TEST_F(InputTest, ClickLetGoBeforeThePassActsOnceWhereItWentDown)
{
    history_follow("A");
    history_follow("B");
    opened.clear();
    short_click(320, 420, 1);   // back
    EXPECT_TRUE(press_pending());
    choosen_link = -1;          // the frame saw the pointer off the links
    act_on_input(295);
    EXPECT_EQ(opened, (std::vector<std::string>{ "A" }));
    EXPECT_FALSE(press_pending());
    act_on_input(295);          // nothing new: nothing more
    EXPECT_EQ(opened, (std::vector<std::string>{ "A" }));

    short_click(60, 130, 1);    // a link
    choosen_link = -1;
    act_on_input(295);
    EXPECT_EQ(opened, (std::vector<std::string>{ "A", "LINKED.HTM" }));
    short_click(60, 130, 2);    // the right button follows nothing
    choosen_link = -1;
    act_on_input(295);
    EXPECT_EQ(opened.size(), 2u);

    short_click(430, 420, 1);   // down: one step
    act_on_input(295);
    EXPECT_EQ(text_start_pos_y, -14);
}

TEST_F(InputTest, ButtonPressedAgainBetweenPassesIsANewPress)
{
    history_follow("A");
    history_follow("B");
    opened.clear();
    press(320, 420, 1, -1);
    EXPECT_EQ(opened, (std::vector<std::string>{ "A" }));
    // Let go and down again at once: no pass saw the button up.
    report(320, 420, 0, MOUSE_FLAG_LEFT_UP);
    report(320, 420, 1, MOUSE_FLAG_LEFT_DOWN);
    hold(320, 420, 1, -1);
    EXPECT_EQ(opened, (std::vector<std::string>{ "A", "index.htm" }));
}

TEST_F(InputTest, ForgottenPressActsNowhere)
{
    history_follow("A");
    opened.clear();
    short_click(320, 420, 1);
    forget_presses();
    EXPECT_FALSE(press_pending());
    choosen_link = -1;
    act_on_input(295);
    EXPECT_TRUE(opened.empty());
}

// The press that ended a wait or closed a window, still held: over the exit
// button, a link or the down button it acts nowhere, until let go and
// pressed again.
TEST_F(InputTest, ASwallowedHeldButtonActsNowhereUntilPressedAgain)
{
    history_follow("A");
    opened.clear();
    struct { const char *what; int x, y, link; } places[] = {
        { "exit", 520, 420, -1 }, { "link", 60, 130, 0 }, { "down", 430, 420, -1 }, { "back", 320, 420, -1 },
    };
    for (auto &p : places) {
        SCOPED_TRACE(p.what);
        report(p.x, p.y, 1, MOUSE_FLAG_LEFT_DOWN);
        swallow_held_input();
        EXPECT_EQ(held_buttons(), 0);
        hold(p.x, p.y, 1, p.link);
        hold(p.x, p.y, 1, p.link);
        EXPECT_EQ(application_end, 0);
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(text_start_pos_y, 0);
        report(p.x, p.y, 0, MOUSE_FLAG_LEFT_UP);
        hold(p.x, p.y, 0, p.link);
    }
    // Let go and pressed again: a new press acts.
    report(520, 420, 1, MOUSE_FLAG_LEFT_DOWN);
    hold(520, 420, 1, -1);
    EXPECT_EQ(application_end, -1);
}

// Keys as the keyboard driver reports them (bit 7: let go): a tap shorter
// than a pass acts once, a held key on every pass; a key swallowed after a
// window acts neither while held nor through its repeats (which come as a
// release and a press at once), only once pressed again.
TEST_F(InputTest, KeyTapsActOnceAndSwallowedKeysNotUntilPressedAgain)
{
    auto pass = [&]() { text_start_pos_y = -1000; scroll_by_keys(295); return (-1000 - text_start_pos_y) / 14; };
    catch_key_presses();
    note_key_change(KEY_DOWN);
    note_key_change(KEY_DOWN | 0x80);
    EXPECT_TRUE(key_press_pending());
    EXPECT_EQ(pass(), 1) << "a tap between passes";
    EXPECT_EQ(pass(), 0) << "the tap acts once";
    key[KEY_DOWN] = 1;
    note_key_change(KEY_DOWN);
    EXPECT_EQ(pass(), 1) << "pressed and held: once a pass, not twice";
    EXPECT_EQ(pass(), 1) << "held";
    swallow_held_input();
    EXPECT_FALSE(key_press_pending());
    EXPECT_EQ(pass(), 0) << "swallowed";
    note_key_change(KEY_DOWN);                       // a repeat
    note_key_change(KEY_DOWN | 0x80);                // a repeat as a pair
    note_key_change(KEY_DOWN);
    note_key_change(KEY_DOWN);
    EXPECT_EQ(pass(), 0) << "the repeats of a swallowed key";
    EXPECT_FALSE(key_press_pending());
    key[KEY_DOWN] = 0;
    note_key_change(KEY_DOWN | 0x80);
    EXPECT_EQ(pass(), 0) << "let go";
    usleep(60 * 1000);
    key[KEY_DOWN] = 1;
    note_key_change(KEY_DOWN);
    EXPECT_TRUE(key_press_pending());
    EXPECT_EQ(pass(), 1) << "pressed again";
    key[KEY_DOWN] = 0;
    note_key_change(KEY_DOWN | 0x80);
    // Esc swallowed the same way does not end the reader.
    key[KEY_ESC] = 1;
    note_key_change(KEY_ESC);
    swallow_held_input();
    note_key_change(KEY_ESC | 0x80);
    note_key_change(KEY_ESC);
    scroll_by_keys(295);
    EXPECT_EQ(application_end, 0);
    key[KEY_ESC] = 0;
    forget_key_presses();
}

TEST_F(InputTest, LinkIsFollowedWithTheLeftButtonOnly)
{
    press(60, 130, 2, 0);   // right button
    EXPECT_TRUE(opened.empty());
    press(60, 130, 1, 0);
    EXPECT_EQ(opened, (std::vector<std::string>{ "LINKED.HTM" }));
    EXPECT_EQ(links_level_nr, 1);
    EXPECT_EQ(links_level_history_nr, 1);
    opened.clear();
    press(60, 170, 1, 1);   // a link of another kind
    EXPECT_TRUE(opened.empty());
}

TEST_F(InputTest, ButtonThatOpensAnArticleStopsTheLinkOfThatPass)
{
    history_follow("A");
    opened.clear();
    press(170, 130, 1, 0);   // menu button over the link
    EXPECT_EQ(opened, (std::vector<std::string>{ "index.htm" }));
    EXPECT_EQ(links_level_nr, 0);
}

TEST_F(InputTest, HeldButtonActsOnceExceptScrolling)
{
    history_follow("A");
    history_follow("B");
    opened.clear();
    press(320, 420, 1, -1);
    hold(320, 420, 1, -1);
    hold(320, 420, 1, -1);
    EXPECT_EQ(opened, (std::vector<std::string>{ "A" }));
    press(60, 130, 1, 0);
    hold(60, 130, 1, 0);   // the same link place in the new article
    EXPECT_EQ(opened, (std::vector<std::string>{ "A", "LINKED.HTM" }));
    press(580, 420, 1, -1);
    hold(580, 420, 1, -1);
    EXPECT_EQ(music, -1);
}

// Lines a panel arrow held for `ms` has scrolled by.
static int held_lines(long ms)
{
    return 1 + (ms > HELD_ARROW_DELAY_MS ? (int)((ms - HELD_ARROW_DELAY_MS) * HELD_ARROW_LINES_PER_SECOND / 1000) : 0);
}

// A held arrow scrolls one line at once, then lines at a steady rate by
// the clock, however many passes the loop makes; let go and pressed again,
// it starts anew; it never goes past either end.
TEST_F(InputTest, HeldArrowScrollsAtASteadyRateOfLinesNotOnePerPass)
{
    long start = scroll_now_ms();
    press(430, 420, 1, -1);
    for (int i = 0; i < 200; i++)
        hold(430, 420, 1, -1);
    long quick = scroll_now_ms() - start;
    int lines = -text_start_pos_y / 14;
    EXPECT_EQ(text_start_pos_y % 14, 0);
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, held_lines(quick)) << "200 passes in " << quick << " ms";
    if (quick < HELD_ARROW_DELAY_MS)
        EXPECT_EQ(lines, 1) << "each pass scrolled";
    sleep_ms_here(700);
    long before = scroll_now_ms() - start;
    hold(430, 420, 1, -1);
    long after = scroll_now_ms() - start;
    lines = -text_start_pos_y / 14;
    EXPECT_GE(lines, held_lines(before));
    EXPECT_LE(lines, held_lines(after));
    EXPECT_GT(lines, 1);
    // A new press counts from one again.
    int at = text_start_pos_y;
    press(430, 420, 1, -1);
    EXPECT_EQ(text_start_pos_y, at - 14);
    // Up held past the top stays at the top; down held past the end stays
    // where the end meets the page's foot.
    text_start_pos_y = -14;
    press(410, 420, 1, -1);
    sleep_ms_here(700);
    hold(410, 420, 1, -1);
    EXPECT_EQ(text_start_pos_y, 0);
    text_end = 400;
    text_start_pos_y = 295 - 400 + 14;
    press(430, 420, 1, -1);
    sleep_ms_here(700);
    hold(430, 420, 1, -1);
    EXPECT_EQ(text_start_pos_y, 295 - 400);
}

TEST_F(InputTest, ArrowsReactOnlyWhileActive)
{
    press(320, 420, 1, -1);
    EXPECT_TRUE(opened.empty());
    history_follow("A");
    history_follow("B");
    opened.clear();
    press(320, 420, 1, -1);
    press(320, 420, 1, -1);
    press(320, 420, 1, -1);   // back is inactive by now
    EXPECT_EQ(opened, (std::vector<std::string>{ "A", "index.htm" }));
    press(360, 420, 1, -1);
    EXPECT_EQ(opened.back(), "A");
    press(300, 420, 1, -1);   // on the border: outside both arrows
    EXPECT_EQ(opened.back(), "A");
    EXPECT_EQ(links_level_nr, 1);
}

TEST_F(InputTest, ScrollExitAndMusicButtons)
{
    press(430, 420, 1, -1);
    press(430, 420, 1, -1);
    EXPECT_EQ(text_start_pos_y, -28);
    press(410, 420, 1, -1);
    press(410, 420, 1, -1);
    press(410, 420, 1, -1);
    EXPECT_EQ(text_start_pos_y, 0);   // clamped at the top

    press(580, 420, 1, -1);
    EXPECT_EQ(music, -1);
    press(580, 420, 1, -1);
    EXPECT_EQ(music, 0);

    mouse_z = -1;   // the rest of the pass still runs after exit
    press(520, 420, 1, -1);
    EXPECT_EQ(application_end, -1);
    EXPECT_EQ(text_start_pos_y, -14);
    EXPECT_TRUE(opened.empty());
}

// ---------------------------------------------------------------- key presses

TEST(KeyCommandTest, EachPressAsksForItsCommandAndThePartKeysForNone)
{
    const int none = 0, shift = KB_SHIFT_FLAG, ctrl = KB_CTRL_FLAG, alt = KB_ALT_FLAG;
    static const struct {
        int scancode, c, shifts, command;
    } cases[] = {
        { KEY_BACKSPACE, 8, none, KEYCMD_BACK },
        { KEY_LEFT, 0, alt, KEYCMD_BACK },
        { KEY_RIGHT, 0, alt, KEYCMD_FORWARD },
        { KEY_HOME, 0, alt, KEYCMD_INDEX },
        { KEY_SPACE, ' ', none, KEYCMD_SCREEN_DOWN },
        { KEY_SPACE, ' ', shift, KEYCMD_SCREEN_UP },
        { KEY_TAB, 9, none, KEYCMD_FOCUS_NEXT },
        { KEY_TAB, 9, shift, KEYCMD_FOCUS_PREVIOUS },
        { KEY_ENTER, 13, none, KEYCMD_FOLLOW_FOCUS },
        { KEY_ENTER_PAD, 13, none, KEYCMD_FOLLOW_FOCUS },
        { KEY_F1, 0, none, KEYCMD_HELP },
        { KEY_M, 'm', none, KEYCMD_MUSIC },
        { KEY_M, 'M', shift, KEYCMD_MUSIC },
        { KEY_S, 19, ctrl, KEYCMD_SAVE },
        { KEY_F, 6, ctrl, KEYCMD_FIND },
        { KEY_SLASH, '/', none, KEYCMD_FIND },
        { KEY_7, '/', shift, KEYCMD_FIND },          // where a keyboard puts the slash on Shift+7
        { KEY_SLASH_PAD, '/', none, KEYCMD_FIND },
        { KEY_F3, 0, none, KEYCMD_FIND_NEXT },
        { KEY_F3, 0, shift, KEYCMD_FIND_PREVIOUS },
        { KEY_D, 4, ctrl, KEYCMD_BOOKMARK },
        { KEY_B, 2, ctrl, KEYCMD_BOOKMARKS },
        { KEY_D, 'd', none, KEYCMD_NONE },
        { KEY_B, 'b', none, KEYCMD_NONE },
        { KEY_F, 'f', none, KEYCMD_NONE },
        { KEY_F3, 0, ctrl, KEYCMD_NONE },
        // The keys of the reader loop's held-key table, and their neighbours
        // with other shift keys, ask for nothing here.
        { KEY_LEFT, 0, none, KEYCMD_NONE },
        { KEY_RIGHT, 0, none, KEYCMD_NONE },
        { KEY_HOME, 0, none, KEYCMD_NONE },
        { KEY_UP, 0, none, KEYCMD_NONE },
        { KEY_DOWN, 0, none, KEYCMD_NONE },
        { KEY_PGUP, 0, none, KEYCMD_NONE },
        { KEY_PGDN, 0, none, KEYCMD_NONE },
        { KEY_END, 0, none, KEYCMD_NONE },
        { KEY_ESC, 27, none, KEYCMD_NONE },
        { KEY_UP, 0, alt, KEYCMD_NONE },
        { KEY_LEFT, 0, ctrl, KEYCMD_NONE },
        { KEY_S, 's', none, KEYCMD_NONE },
        { KEY_M, 13, ctrl, KEYCMD_NONE },
        { KEY_S, 0, ctrl | alt, KEYCMD_NONE },
        { KEY_A, 'a', none, KEYCMD_NONE },
    };
    for (const auto &k : cases)
        EXPECT_EQ(key_command(k.scancode, k.c, k.shifts), k.command)
            << "scancode " << k.scancode << " shifts " << k.shifts;
}

class KeyPressTest : public InputTest {
protected:
    link_entry three[3];
    void SetUp() override
    {
        InputTest::SetUp();
        memset(three, 0, sizeof three);
        // The third link lies below the 295-pixel page.
        three[0] = { "FIRST.HTM", LINK_KIND_ARTICLE, 20, 120, 200, 140 };
        three[1] = { "SECOND.HTM", LINK_KIND_ARTICLE, 220, 120, 400, 140 };
        three[2] = { "THIRD.HTM", LINK_KIND_ARTICLE, 20, 700, 200, 720 };
        links = three;
        link_nr = 3;
        clear_link_focus();
    }
    // One pass in which `scancode` was pressed with `shifts` held.
    void tap(int scancode, int shifts = 0, int c = 0)
    {
        add_key_press(scancode, c, shifts);
        act_on_input(295);
    }
};

TEST_F(KeyPressTest, HistoryKeysMoveBackForwardAndToTheIndex)
{
    history_follow("A");
    history_follow("B");
    opened.clear();
    tap(KEY_BACKSPACE);
    tap(KEY_LEFT, KB_ALT_FLAG);
    tap(KEY_LEFT, KB_ALT_FLAG);   // at the first entry: nothing
    EXPECT_EQ(opened, (std::vector<std::string>{ "A", "index.htm" }));
    tap(KEY_RIGHT, KB_ALT_FLAG);
    tap(KEY_RIGHT, KB_ALT_FLAG);
    tap(KEY_RIGHT, KB_ALT_FLAG);  // at the furthest entry: nothing
    EXPECT_EQ(opened, (std::vector<std::string>{ "A", "index.htm", "A", "B" }));
    tap(KEY_HOME, KB_ALT_FLAG);
    EXPECT_EQ(opened.back(), "index.htm");
    EXPECT_EQ(links_level_nr, 0);
    EXPECT_EQ(links_level_history_nr, 0);
    // Left without Alt is no history key.
    tap(KEY_LEFT);
    EXPECT_EQ(opened.size(), 5u);
}

TEST_F(KeyPressTest, SpaceMovesAScreenAndThePartKeysPressedActOnlyThroughTheirTable)
{
    // A screen less one line (no article compiled: the default font's).
    tap(KEY_SPACE, 0, ' ');
    tap(KEY_SPACE, 0, ' ');
    EXPECT_EQ(text_start_pos_y, -2 * (295 - 14));
    tap(KEY_SPACE, KB_SHIFT_FLAG, ' ');
    EXPECT_EQ(text_start_pos_y, -(295 - 14));
    tap(KEY_SPACE, KB_SHIFT_FLAG, ' ');
    tap(KEY_SPACE, KB_SHIFT_FLAG, ' ');
    EXPECT_EQ(text_start_pos_y, 0);   // clamped at the top
    // A press of a held-table key that is no longer held does nothing more.
    tap(KEY_DOWN);
    tap(KEY_END);
    tap(KEY_ESC, 0, 27);
    EXPECT_EQ(text_start_pos_y, 0);
    EXPECT_EQ(application_end, 0);
    EXPECT_TRUE(opened.empty());
}

TEST_F(KeyPressTest, TabWalksTheLinksInOrderScrollingEachIntoViewAndEnterFollowsIt)
{
    EXPECT_EQ(focused_link(), -1);
    tap(KEY_TAB);
    EXPECT_EQ(focused_link(), 0);
    tap(KEY_TAB);
    EXPECT_EQ(focused_link(), 1);
    EXPECT_EQ(text_start_pos_y, 0);
    tap(KEY_TAB);
    EXPECT_EQ(focused_link(), 2);
    // Its bottom (620 below the text area's top) at the page's bottom.
    EXPECT_EQ(text_start_pos_y, 295 - 620);
    tap(KEY_TAB);
    EXPECT_EQ(focused_link(), 0);
    EXPECT_EQ(text_start_pos_y, -20);   // its top at the page's top
    tap(KEY_TAB, KB_SHIFT_FLAG);
    EXPECT_EQ(focused_link(), 2);
    tap(KEY_TAB, KB_SHIFT_FLAG);
    EXPECT_EQ(focused_link(), 1);
    EXPECT_TRUE(opened.empty());
    tap(KEY_ENTER, 0, 13);
    EXPECT_EQ(opened, (std::vector<std::string>{ "SECOND.HTM" }));
    EXPECT_EQ(links_level_nr, 1);
    // The new article has no focus; Enter without one follows nothing.
    EXPECT_EQ(focused_link(), -1);
    tap(KEY_ENTER, 0, 13);
    EXPECT_EQ(opened.size(), 1u);
    // From no focus Shift+Tab starts at the last link.
    tap(KEY_TAB, KB_SHIFT_FLAG);
    EXPECT_EQ(focused_link(), 2);
    tap(KEY_ENTER_PAD, 0, 13);
    EXPECT_EQ(opened.back(), "THIRD.HTM");
}

TEST_F(KeyPressTest, ALinkOverSeveralLinesIsOneStopScrolledIntoViewWhole)
{
    // The second link wraps over three lines: three entries with its target.
    link_entry wrapped[5] = {
        { "FIRST.HTM", LINK_KIND_ARTICLE, 20, 120, 200, 140 },
        { "LONG.HTM", LINK_KIND_ARTICLE, 300, 500, 630, 514 },
        { "LONG.HTM", LINK_KIND_ARTICLE, 8, 514, 630, 528 },
        { "LONG.HTM", LINK_KIND_ARTICLE, 8, 528, 90, 542 },
        { "LAST.HTM", LINK_KIND_ARTICLE, 100, 528, 200, 542 },
    };
    links = wrapped;
    link_nr = 5;
    tap(KEY_TAB);
    tap(KEY_TAB);
    EXPECT_EQ(focused_link(), 1);
    EXPECT_EQ(text_start_pos_y, 295 - (542 - 100));   // its last line at the page's bottom
    tap(KEY_TAB);
    EXPECT_EQ(focused_link(), 4);
    tap(KEY_TAB, KB_SHIFT_FLAG);
    EXPECT_EQ(focused_link(), 1);   // back to the link's first line, not its last
    tap(KEY_TAB, KB_SHIFT_FLAG);
    EXPECT_EQ(focused_link(), 0);
    tap(KEY_TAB, KB_SHIFT_FLAG);
    EXPECT_EQ(focused_link(), 4);   // round to the last link
    tap(KEY_TAB, KB_SHIFT_FLAG);
    tap(KEY_ENTER, 0, 13);
    EXPECT_EQ(opened, (std::vector<std::string>{ "LONG.HTM" }));
    links = three;
    link_nr = 3;
}

TEST_F(KeyPressTest, ArticleWithoutLinksHasNoFocusAndSeveralPressesActInOrder)
{
    link_nr = 0;
    tap(KEY_TAB);
    EXPECT_EQ(focused_link(), -1);
    tap(KEY_ENTER, 0, 13);
    EXPECT_TRUE(opened.empty());
    link_nr = 3;
    // Three presses taken in one pass: each acts, in the order pressed.
    add_key_press(KEY_TAB, 9, 0);
    add_key_press(KEY_TAB, 9, 0);
    add_key_press(KEY_ENTER, 13, 0);
    act_on_input(295);
    EXPECT_EQ(opened, (std::vector<std::string>{ "SECOND.HTM" }));
    // M switches the music like its button.
    tap(KEY_M, 0, 'm');
    EXPECT_EQ(music, -1);
    tap(KEY_M, 0, 'm');
    EXPECT_EQ(music, 0);
}

}  // namespace

// ---------------------------------------------------------------- double clicks

// The presses of a double click whose first press opened another article
// act nowhere on the new page: the second press over the same place, let go
// before the pass or held, follows no link there; the panel still takes a
// quick second press; a press after the double click's time is a click.
TEST_F(InputTest, TheSecondPressOfADoubleClickActsNowhereOnTheNewPage)
{
    short_click(60, 130, 1);      // the link: LINKED.HTM opens
    choosen_link = -1;
    act_on_input(295);
    ASSERT_EQ(opened, (std::vector<std::string>{ "LINKED.HTM" }));
    // The new article's links stand as the old one's (the same table here).
    short_click(62, 131, 1);      // the second press, let go before the pass
    choosen_link = -1;
    act_on_input(295);
    EXPECT_EQ(opened.size(), 1u) << "the second press of the double click followed a link";
    report(62, 131, 1, MOUSE_FLAG_LEFT_DOWN);   // a third, held
    hold(62, 131, 1, 0);
    hold(62, 131, 1, 0);
    EXPECT_EQ(opened.size(), 1u) << "a held press within the double click followed a link";
    report(62, 131, 0, MOUSE_FLAG_LEFT_UP);
    act_on_input(295);
    // The panel's back button, pressed again at once, goes back.
    short_click(320, 420, 1);
    choosen_link = -1;
    act_on_input(295);
    EXPECT_EQ(opened, (std::vector<std::string>{ "LINKED.HTM", "index.htm" }));
    // Far enough away, a press is a click of its own at once.
    short_click(60, 130, 1);
    choosen_link = -1;
    act_on_input(295);
    ASSERT_EQ(opened.size(), 3u);
    short_click(150, 170, 1);     // the other link (not an article link) is no double click
    EXPECT_TRUE(press_pending());
    act_on_input(295);
    // After the double click's time, the same place takes a click again.
    usleep((DOUBLE_CLICK_MS + 50) * 1000);
    short_click(60, 130, 1);
    choosen_link = -1;
    act_on_input(295);
    EXPECT_EQ(opened.size(), 4u) << "a later click at the same place did nothing";
}

// The repeats of a key that opened another article, piled up in the same
// batch, are dropped; another key after it still acts.
TEST_F(KeyPressTest, RepeatsOfTheKeyThatOpenedAnArticleAreDropped)
{
    history_follow("A");
    history_follow("B");
    history_follow("C");
    opened.clear();
    add_key_press(KEY_BACKSPACE, 8, 0);
    add_key_press(KEY_BACKSPACE, 8, 0);
    add_key_press(KEY_BACKSPACE, 8, 0);
    act_on_input(295);
    EXPECT_EQ(opened, (std::vector<std::string>{ "B" }));
    add_key_press(KEY_BACKSPACE, 8, 0);
    add_key_press(KEY_RIGHT, 0, KB_ALT_FLAG);
    act_on_input(295);
    EXPECT_EQ(opened, (std::vector<std::string>{ "B", "A", "B" }));
    // A press in a later batch is a press again.
    tap(KEY_BACKSPACE, 0, 8);
    EXPECT_EQ(opened.back(), "A");
    EXPECT_FALSE(key_repeat_guarded(KEY_BACKSPACE)) << "a key the driver never reported held";

    // Held on after it opened an article, the key's repeats (presses with no
    // release between) are kept from acting until it is let go.
    catch_key_presses();
    note_key_change(KEY_BACKSPACE);
    tap(KEY_BACKSPACE, 0, 8);
    EXPECT_EQ(opened.back(), "index.htm");
    EXPECT_TRUE(key_repeat_guarded(KEY_BACKSPACE));
    note_key_change(KEY_BACKSPACE);               // a repeat
    EXPECT_TRUE(key_repeat_guarded(KEY_BACKSPACE));
    note_key_change(KEY_BACKSPACE | 0x80);        // let go
    EXPECT_FALSE(key_repeat_guarded(KEY_BACKSPACE));
    // A key that opens nothing is not guarded.
    note_key_change(KEY_TAB);
    tap(KEY_TAB);
    EXPECT_FALSE(key_repeat_guarded(KEY_TAB));
    note_key_change(KEY_TAB | 0x80);
    forget_key_presses();
}

// ---------------------------------------------------------------- the indicator

TEST(IndicatorTest, LengthAndPlaceFollowTheVisiblePart)
{
    struct { int page, height, offset, y, length; } cases[] = {
        { 295, 590, 0, 0, 147 },          // half the article in view, at its top
        { 295, 590, -295, 147, 147 },     // at its end: the bar's end at the page's foot
        { 295, 5900, 0, 0, 14 },          // a twentieth
        { 295, 5900, -2950, 147, 14 },    // half-way
        { 295, 5900, -5605, 280, 14 },    // the end
        { 295, 295000, -1000, 1, INDICATOR_MIN_LENGTH },   // never thinner than its least
        { 295, 295000, -294705, 295 - INDICATOR_MIN_LENGTH, INDICATOR_MIN_LENGTH },
    };
    for (const auto &c : cases) {
        int y = -1, length = -1;
        scroll_indicator_place(c.page, c.height, c.offset, &y, &length);
        EXPECT_EQ(y, c.y) << c.height << " at " << c.offset;
        EXPECT_EQ(length, c.length) << c.height << " at " << c.offset;
        EXPECT_LE(y + length, c.page);
    }
}
