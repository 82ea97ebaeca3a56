// tests/demo/demo_tour_test.cpp - the demo issue as a reader meets it: the
// real reader under Xvfb opens it, every article is reached by clicking links
// from the index, and each one on screen is what the text engine itself draws
// for it (so a missing picture, font or letter would show); back, forward and
// the index button work across it, and its music plays.
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include <allegro.h>
#include <alfont.h>

#include "engine.h"
#include "session.h"
#include "issue/datacheck.h"
#include "issue/fonts.h"
#include "issue/issue.h"
#include "issue/jpeg.h"
#include "common/config.h"
#include "common/visits.h"
#include "common/screen.h"
#include "skin/skin.h"
#include "text/compiler.h"
#include "text/layout.h"
#include "text/render.h"
#include "text/stream.h"

static const std::string app = PAGINOR_APP_DIR;


static int start_engine(void)
{
    return engine_open(app + "/demo.zin", app + "/DATA/paginor.dat", 1);
}

static const article_view &view_of(const std::string &name) { return engine_view(name); }
static double match(const rgb_image *img, const article_view &v) { return engine_match(img, v); }
static int link_point(const link_entry &l, int *x, int *y) { return engine_link_point(l, x, y); }

class DemoTour : public ReaderTest {
protected:
    std::string recording;

    void SetUp() override
    {
        ReaderTest::SetUp();
        ASSERT_TRUE(start_engine()) << "the demo issue does not load in the text engine";
    }
    int shows(const std::string &name, int timeout_ms = 4000)
    {
        const article_view &v = view_of(name);
        return wait_for_screen(&xs, &shot, [&](const rgb_image *img) { return match(img, v) > 0.995; },
                               timeout_ms);
    }
    void away() { move_pointer(&xs, 450, 40); }
    // A click whose pointer leaves at once: a button still held over the new
    // article would follow whatever link lies under the pointer there too.
    void press_at(int x, int y)
    {
        move_pointer(&xs, x, y);
        sleep_ms(120);
        button_down(&xs, 1);
        sleep_ms(50);
        away();
        sleep_ms(50);
        button_up(&xs, 1);
    }
    void open_demo()
    {
        recording = tree.root + "demo.raw";
        ASSERT_TRUE(start_reader(&reader, &tree, &xs, { app + "/demo.zin" },
                                 { "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + recording }));
        away();
        int shown = 0;
        for (int i = 0; i < 20 && !shown; i++) {
            key_tap(&xs, XK_space);   // through the intro picture
            shown = shows("index.htm", 500);
        }
        ASSERT_TRUE(shown) << "the demo's index did not appear as the engine draws it";
    }
};

TEST_F(DemoTour, EveryArticleIsReachedFromTheIndexAndDrawnWhole)
{
    prepare(24);
    open_demo();
    // Every article of the issue must be reachable.
    std::set<std::string> all;
    for (DATAFILE *d = zin_data; d->type != DAT_END; d++) {
        std::string n = upper(get_datafile_property(d, DAT_NAME));
        if (d->type == DAT_DATA && n != "ZIN.CFG" && n != "MUSIC.XM")
            all.insert(n);
    }
    // Breadth first over the links, each taken from the article where it
    // stands visible at the top; the index button goes back to the start.
    std::map<std::string, std::pair<std::string, link_entry>> via;   // article -> (from, link)
    std::vector<std::string> order = { "INDEX.HTM" };
    std::set<std::string> seen = { "INDEX.HTM" };
    for (size_t i = 0; i < order.size(); i++)
        for (const link_entry &l : view_of(order[i]).links) {
            int x, y;
            std::string to = upper(l.name);
            if (!seen.count(to) && link_point(l, &x, &y) && all.count(to)) {
                seen.insert(to);
                via[to] = { order[i], l };
                order.push_back(to);
            }
        }
    EXPECT_EQ(seen, all) << "articles no visible link leads to";
    for (size_t i = 1; i < order.size(); i++) {
        // The path from the index to this article.
        std::vector<const link_entry *> path;
        for (std::string at = order[i]; at != "INDEX.HTM"; at = via[at].first)
            path.insert(path.begin(), &via[at].second);
        press_at(619, 21);   // index
        ASSERT_TRUE(shows("index.htm")) << "the index button did not bring the index back";
        std::string at = "INDEX.HTM";
        for (const link_entry *l : path) {
            int x, y;
            link_point(*l, &x, &y);
            press_at(x, y);
            at = upper(l->name);
            ASSERT_TRUE(shows(at)) << at << " is not drawn as the engine draws it (clicked at " << x << "," << y << ")";
        }
    }
    EXPECT_EQ(quit_with_esc(), 0);
    // The music played: the recording is not silent.
    std::string raw = read_file(recording);
    size_t loud = 0;
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
        loud += abs((int16_t)((unsigned char)raw[i] | ((unsigned char)raw[i + 1] << 8))) > 256;
    EXPECT_GT(loud, (size_t)44100) << "the demo's music did not play";
}

TEST_F(DemoTour, BackForwardAndIndexAcrossTheIssue)
{
    prepare(24);
    open_demo();
    const char *steps[] = { "EDITOR.HTM", "FONTS.HTM" };
    std::string at = "INDEX.HTM";
    for (const char *to : steps) {
        const link_entry *found = NULL;
        for (const link_entry &l : view_of(at).links) {
            int x, y;
            if (upper(l.name) == to && link_point(l, &x, &y)) {
                found = &l;
                break;
            }
        }
        ASSERT_TRUE(found) << "no visible link from " << at << " to " << to;
        int x, y;
        link_point(*found, &x, &y);
        press_at(x, y);
        ASSERT_TRUE(shows(to)) << to;
        at = to;
    }
    const int back_x = 300, back_y = 436, forward_x = 361, forward_y = 436;   // the shipped skin's arrows
    press_at(back_x, back_y);
    EXPECT_TRUE(shows("editor.htm")) << "back";
    press_at(back_x, back_y);
    EXPECT_TRUE(shows("index.htm")) << "back twice";
    press_at(forward_x, forward_y);
    EXPECT_TRUE(shows("editor.htm")) << "forward";
    press_at(619, 21);
    EXPECT_TRUE(shows("index.htm")) << "index";
    // The index button forgot the history: back and forward do nothing now.
    press_at(back_x, back_y);
    press_at(forward_x, forward_y);
    sleep_ms(300);
    EXPECT_TRUE(shows("index.htm", 500));
    EXPECT_EQ(quit_with_esc(), 0);
}

// Contains the 6x6 block of `pic` around its middle, pixel for pixel.
static int page_holds_picture(BITMAP *page, BITMAP *pic)
{
    int px = pic->w / 2 - 3, py = pic->h / 2 - 3;
    for (int y = 0; y + 6 <= page->h; y++)
        for (int x = 0; x + 6 <= page->w; x++) {
            int ok = 1;
            for (int j = 0; j < 6 && ok; j++)
                for (int i = 0; i < 6 && ok; i++)
                    ok = getpixel(page, x + i, y + j) == getpixel(pic, px + i, py + j);
            if (ok)
                return 1;
        }
    return 0;
}

// Every picture an article names is in the issue or the common data file,
// decodes, and is drawn: each article is drawn whole into a tall page.
TEST(DemoPictures, EveryPictureIsFoundAndDrawn)
{
    ASSERT_TRUE(start_engine());
    int checked = 0;
    for (DATAFILE *d = zin_data; d->type != DAT_END; d++) {
        std::string name = get_datafile_property(d, DAT_NAME);
        if (d->type != DAT_DATA || name == "zin.cfg" || name == "music.xm")
            continue;
        std::string markup((const char *)d->dat, d->size);
        std::vector<std::string> pictures;
        for (size_t at = markup.find(" SRC=\""); at != std::string::npos; at = markup.find(" SRC=\"", at + 1)) {
            if (markup.rfind("&lt;", at) != std::string::npos && markup.rfind("&lt;", at) > markup.rfind("<", at))
                continue;   // markup shown as text
            size_t end = markup.find('"', at + 6);
            pictures.push_back(markup.substr(at + 6, end - at - 6));
        }
        if (pictures.empty())
            continue;
        release_compiled_text();
        links_level_nr = links_level_history_nr = 0;
        compile_text(name.c_str());
        BITMAP *page = create_bitmap(text_area_w, 2000);
        clear_to_color(page, makecol(1, 2, 3));
        text_area_bitmap = page;
        reset_renderer();
        display_text();
        for (const std::string &p : pictures) {
            BITMAP *pic = find_picture(upper(p).c_str());
            ASSERT_TRUE(pic) << name << ": picture " << p << " not found or not decoded";
            EXPECT_TRUE(page_holds_picture(page, pic)) << name << ": picture " << p << " is not drawn";
            checked++;
        }
        destroy_bitmap(page);
    }
    EXPECT_GE(checked, 5) << "the demo should show pictures of every kind";
}

// The installed reader: `cmake --install` into a fresh prefix, the starter
// run from another working folder with a home of its own, opens the demo.
TEST_F(DemoTour, InstalledReaderOpensTheDemoFromAnyFolder)
{
    prepare(24);
    std::string prefix = tree.root + "prefix", home = tree.root + "home", elsewhere = tree.root + "elsewhere";
    ASSERT_EQ(run_command({ "cmake", "--install", PAGINOR_BINARY_DIR, "--prefix", prefix }, "",
                          tree.root + "install.log", 120000), 0) << read_file(tree.root + "install.log");
    ASSERT_EQ(run_command({ "desktop-file-validate", prefix + "/share/applications/paginor.desktop" }), 0);
    ASSERT_TRUE(file_exists(prefix + "/share/mime/packages/paginor-zin.xml"));
    ASSERT_EQ(run_command({ "mkdir", "-p", home, elsewhere }), 0);
    // The demo named by a path relative to the working folder.
    ASSERT_EQ(run_command({ "cp", prefix + "/lib/paginor/demo.zin", elsewhere + "/my issue.zin" }), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(elsewhere.c_str()) != 0)
            _exit(126);
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        setenv("DISPLAY", xs.name, 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl((prefix + "/bin/paginor").c_str(), "paginor", "my issue.zin", (char *)NULL);
        _exit(127);
    }
    int shown = 0;
    for (int i = 0; i < 20 && !shown; i++) {
        key_tap(&xs, XK_space);
        shown = shows("index.htm", 500);
    }
    EXPECT_TRUE(shown) << "the installed reader did not open the demo";
    int status = -1;
    for (int i = 0; i < 30; i++) {
        key_tap(&xs, XK_Escape);
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        sleep_ms(200);
        status = -1;
    }
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The user's own folder holds the configuration; nothing stayed behind.
    std::string cfg = read_file(home + "/.local/share/paginor/SAVE/zin.cfg");
    EXPECT_EQ(cfg.size(), 257u);
    EXPECT_EQ(cfg.substr(0, 1), "1");
}

// The screenshots of the README (docs/): taken from the real reader when
// PAGINOR_SCREENSHOT_DIR names a folder, e.g.
//   PAGINOR_SCREENSHOT_DIR=docs build/tests/demo/demo_tests --gtest_filter='*Screenshots*'
TEST_F(DemoTour, ScreenshotsOfIndexAndGallery)
{
    const char *dir = getenv("PAGINOR_SCREENSHOT_DIR");
    if (!dir)
        GTEST_SKIP() << "PAGINOR_SCREENSHOT_DIR not set";
    prepare(24);
    open_demo();
    ASSERT_TRUE(save_png(&shot, std::string(dir) + "/demo-index.png"));
    for (const link_entry &l : view_of("index.htm").links) {
        int x, y;
        if (upper(l.name) == "GALLERY.HTM" && link_point(l, &x, &y)) {
            press_at(x, y);
            break;
        }
    }
    ASSERT_TRUE(shows("gallery.htm"));
    ASSERT_TRUE(save_png(&shot, std::string(dir) + "/demo-gallery.png"));
    EXPECT_EQ(quit_with_esc(), 0);
}
