// tests/media/video2d_test.cpp - the mode walk of InitGfx and the page
// rotation of ShScr, over recording fakes of the library calls.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <string>
#include <gtest/gtest.h>
#include <allegro.h>
#include "common/allbase.h"
#include "media/video2d.h"
#include "media/video2d_internal.h"

namespace {

// What the fake library answers and what it was asked.
struct fake_library {
    int desktop_w, desktop_h, has_desktop_size;
    int desktop_depth;
    int refresh;
    int depth;                       // set by set_depth
    int mode_ok_depth;               // set_mode succeeds at this depth (0: never, -1: any)
    int mode_ok_driver;              // ... with this driver (-99: any)
    int triple_capable;              // capabilities report triple buffering
    int video_bitmaps_left;          // video bitmaps that can still be made
    int system_ok, memory_ok;
    int buffer_max_depth;            // system and memory bitmaps only up to this depth (0: any)
    int die_on_set_depth;            // set_depth ends the process with code 3
    // Each fake that acts appends an entry ending in a semicolon, in call order, so a test can
    // compare the whole string. The plain queries (desktop size and depth, refresh rate,
    // capabilities, screen, pending scroll) leave no entry.
    std::string log;
};
fake_library fake;
BITMAP fake_bitmaps[8];
int fake_bitmaps_used;
BITMAP fake_screen;

// Hands out the eight bitmaps in a ring: the ninth request gets the first one again, so a test
// that compares pointers must not hold more than eight at once.
BITMAP *next_fake_bitmap(void)
{
    return &fake_bitmaps[fake_bitmaps_used++ % 8];
}
// Names a bitmap by what the page globals hold at the moment of the call, not by when it was made.
// The tests that read page names rely on page0 to page2 staying put while video_buf moves among
// them.
std::string bitmap_name(BITMAP *bmp)
{
    if (bmp == &fake_screen)
        return "screen";
    if (bmp == page0)
        return "page0";
    if (bmp == page1)
        return "page1";
    if (bmp == page2)
        return "page2";
    return "other";
}

// On failure the outputs are left unwritten, so the caller must take its size from the return
// value and not from w and h.
int f_desktop_resolution(int *w, int *h)
{
    if (!fake.has_desktop_size)
        return 0;
    *w = fake.desktop_w;
    *h = fake.desktop_h;
    return 1;
}
int f_desktop_depth(void) { return fake.desktop_depth; }
int f_refresh_rate(void) { return fake.refresh; }
void f_request_refresh(int rate) { fake.log += "refresh " + std::to_string(rate) + ";"; }
void f_set_depth(int depth)
{
    // _exit skips the atexit handlers, and code 3 cannot be confused with the code 1 that the
    // fatal error tests expect.
    if (fake.die_on_set_depth)
        _exit(3);
    fake.depth = depth;
    fake.log += "depth " + std::to_string(depth) + ";";
}
int f_set_mode(int driver, int w, int h)
{
    // Logged before the outcome is known, so failed tries show up in the expected strings too.
    fake.log += "mode " + std::to_string(driver) + " " + std::to_string(w) + "x"
        + std::to_string(h) + ";";
    // Judged by the depth last given to f_set_depth. Both depth fields start at 0, so "0: never"
    // holds only once a nonzero depth has been set.
    int ok = (fake.depth == fake.mode_ok_depth || fake.mode_ok_depth == -1)
        && (fake.mode_ok_driver == -99 || fake.mode_ok_driver == driver);
    return ok ? 0 : -1;
}
int f_capabilities(void) { return fake.triple_capable ? GFX_CAN_TRIPLE_BUFFER : 0; }
void f_enable_triple(void) { fake.log += "enable_triple;"; }
BITMAP *f_video_bitmap(int, int)
{
    // A refused request is logged as well, which is how a test sees that a page was asked for and
    // not given.
    fake.log += "video;";
    if (fake.video_bitmaps_left <= 0)
        return NULL;
    // Releasing a bitmap does not raise this count again: with 3 left, a triple buffering try uses
    // them up even if its pages are released, and a later page flip gets NULL.
    fake.video_bitmaps_left--;
    return next_fake_bitmap();
}
int buffer_depth_ok(void)
{
    // Uses the depth now set, so the same request can fail at 32 and succeed at 24 when the limit
    // is 24.
    return fake.buffer_max_depth == 0 || fake.depth <= fake.buffer_max_depth;
}
BITMAP *f_system_bitmap(int, int)
{
    fake.log += "system;";
    return fake.system_ok && buffer_depth_ok() ? next_fake_bitmap() : NULL;
}
BITMAP *f_memory_bitmap(int, int)
{
    fake.log += "memory;";
    return fake.memory_ok && buffer_depth_ok() ? next_fake_bitmap() : NULL;
}
void f_release_bitmap(BITMAP *) { fake.log += "release;"; }
BITMAP *f_screen(void) { return &fake_screen; }
// No scroll is ever pending, so a loop that waits for one to finish ends at once.
int f_scroll_pending(void) { return 0; }
void f_request_page(BITMAP *bmp) { fake.log += "request " + bitmap_name(bmp) + ";"; }
void f_show_page(BITMAP *bmp) { fake.log += "show " + bitmap_name(bmp) + ";"; }
void f_copy_to_screen(BITMAP *bmp, int w, int h)
{
    fake.log += "copy " + std::string(bmp == video_buf ? "video_buf" : "other") + " "
        + std::to_string(w) + "x" + std::to_string(h) + ";";
}

// Filled by position, so the order must follow the fields of video_calls. Several neighbours share
// one signature (system and memory bitmap, request and show page), and swapping them would still
// compile.
const video_calls fake_calls = {
    f_desktop_resolution, f_desktop_depth, f_refresh_rate, f_request_refresh,
    f_set_depth, f_set_mode, f_capabilities, f_enable_triple,
    f_video_bitmap, f_system_bitmap, f_memory_bitmap, f_release_bitmap,
    f_screen, f_scroll_pending, f_request_page, f_show_page, f_copy_to_screen,
};

// As the tests below expect, a request with these flags walks the depths 32, 24, 16 and 15 from
// the desktop's depth down, and asks for a system bitmap before a memory bitmap.
const int reader_flags = 0x1ee0;
#ifdef ALLEGRO_WINDOWS
const int full_drivers[] = { GFX_DIRECTX_ACCEL, GFX_DIRECTX_SOFT };
const int window_drivers[] = { GFX_DIRECTX_WIN, GFX_DIRECTX_OVL, GFX_GDI };
#elif defined(ALLEGRO_WITH_XWINDOWS)
// The scaled X11 window first, for either kind of request.
const int full_drivers[] = { GFX_XWINDOWS, GFX_AUTODETECT_FULLSCREEN };
const int window_drivers[] = { GFX_XWINDOWS, GFX_AUTODETECT_WINDOWED };
#else
const int full_drivers[] = { GFX_AUTODETECT_FULLSCREEN };
const int window_drivers[] = { GFX_AUTODETECT_WINDOWED };
#endif

// Builds the log of one depth step: the depth set once, then one try for each of the first n
// drivers. The size is fixed, so it fits only requests for 640x480.
std::string modes_at(int depth, const int *drivers, int n)
{
    std::string s = "depth " + std::to_string(depth) + ";";
    for (int i = 0; i < n; i++)
        s += "mode " + std::to_string(drivers[i]) + " 640x480;";
    return s;
}
std::string full_modes_at(int depth)
{
    return modes_at(depth, full_drivers, sizeof full_drivers / sizeof full_drivers[0]);
}
// The depth step when the first full-screen driver sets the mode.
std::string working_mode_at(int depth)
{
    // One driver is enough because the walk stops at the first mode that is set; this holds while
    // the fake accepts any driver.
    return modes_at(depth, full_drivers, 1);
}
const int window_drivers_nr = sizeof window_drivers / sizeof window_drivers[0];

class VideoTest : public ::testing::Test {
protected:
    // Also called by hand inside the tests that loop over cases, since the log and the video state
    // of one case would otherwise run into the next.
    void SetUp() override
    {
        reset_video_state();
        video = fake_calls;
        // Value initialization clears every field: the log is empty, no depth works and no bitmap
        // can be made until a test or the lines below allow it.
        fake = fake_library();
        fake.desktop_depth = 32;
        // Needed because a zero here would be compared with the driver numbers instead of
        // accepting any of them.
        fake.mode_ok_driver = -99;
        fake.memory_ok = 1;
        fake_bitmaps_used = 0;
        // A zero id also clears the planar bit that one test sets on the screen.
        memset(&fake_screen, 0, sizeof fake_screen);
    }
    void TearDown() override
    {
        reset_video_calls();
        reset_video_state();
    }
};

struct walk_case {
    int desktop_depth;
    const char *depths_tried;    // depths set in order, the last one works
    int bytes;
};

TEST_F(VideoTest, DepthWalkGoesDownFromTheDesktopDepth)
{
    const walk_case cases[] = {
        { 32, "32 24 16 15", 2 },
        { 24, "24 16 15", 2 },
        { 16, "16 15", 2 },
    };
    for (const auto &c : cases) {
        SetUp();
        fake.desktop_depth = c.desktop_depth;
        // The lowest depth is the one that works, so the walk has to pass through each depth above
        // it.
        fake.mode_ok_depth = 15;
        InitGfx(640, 480, 0, 0, reader_flags);
        std::string depths;
        // Collects the number after each "depth " in the log; 6 is the length of that word with
        // its space, and atoi stops at the semicolon. "depth 32;mode ...;depth 24;" becomes "32
        // 24".
        for (size_t p = fake.log.find("depth "); p != std::string::npos;
             p = fake.log.find("depth ", p + 1)) {
            if (!depths.empty())
                depths += " ";
            depths += std::to_string(atoi(fake.log.c_str() + p + 6));
        }
        EXPECT_EQ(depths, c.depths_tried) << "desktop " << c.desktop_depth;
        EXPECT_EQ(bits_per_pixel, 15);
        // A 15-bit pixel fills 2 bytes, so dividing the bits by 8 without rounding up would give 1
        // here.
        EXPECT_EQ(bytes_per_pixel, c.bytes);
        // The tests tell the kinds of frame buffer apart by this number: 1 is triple buffering, 2
        // page flipping, 3 direct drawing, 4 a system bitmap and 5 a memory bitmap. Here system_ok
        // is 0, so the memory bitmap is left.
        EXPECT_EQ(showing_mode, 5);
    }
}

TEST_F(VideoTest, FirstWorkingDepthIsKept)
{
    fake.mode_ok_depth = 32;
    fake.system_ok = 1;
    InitGfx(640, 480, 0, 0, reader_flags);
    EXPECT_EQ(fake.log, working_mode_at(32) + "system;");
    EXPECT_EQ(bits_per_pixel, 32);
    EXPECT_EQ(bytes_per_pixel, 4);
    EXPECT_EQ(showing_mode, 4);
    EXPECT_EQ(x_resolution, 640);
    EXPECT_EQ(y_resolution, 480);
}

TEST_F(VideoTest, AnExplicitDepthStartsTheWalkThere)
{
    fake.mode_ok_depth = 16;
    InitGfx(640, 480, 24, 0, reader_flags);
    // The desktop's 32 does not appear: the walk begins at 24, fails with each full-screen driver,
    // and succeeds at 16 with the first one.
    EXPECT_EQ(fake.log, full_modes_at(24) + working_mode_at(16) + "system;memory;");
    EXPECT_EQ(bits_per_pixel, 16);
}

TEST_F(VideoTest, DriversAreTriedInTableOrderFullScreenFirst)
{
    fake.mode_ok_depth = 32;
    // Only the last windowed driver works: every driver is tried before it.
    fake.mode_ok_driver = window_drivers[window_drivers_nr - 1];
    // With one depth allowed and both kinds of driver asked for, the depth is set once and the
    // windowed drivers follow within the same step.
    InitGfx(640, 480, 0, 0, VIDEO_FULLSCREEN | VIDEO_WINDOWED | VIDEO_DEPTH_32
            | VIDEO_MEMORY_BITMAP);
    std::string want = "depth 32;";
    for (int d : full_drivers)
        want += "mode " + std::to_string(d) + " 640x480;";
    for (int d : window_drivers)
        want += "mode " + std::to_string(d) + " 640x480;";
    want += "memory;";
    EXPECT_EQ(fake.log, want);
    EXPECT_EQ(showing_mode, 5);
}

TEST_F(VideoTest, DriverTableServesEachRequestKindInOrder)
{
    int full = 0, windowed = 0;
    for (int i = 0; i < video_drivers_nr; i++) {
        if (video_drivers[i].flag == VIDEO_FULLSCREEN) {
            // A full-screen entry met after any windowed one fails here, which pins the order of
            // the two groups as well as the order inside each.
            EXPECT_EQ(windowed, 0) << "a windowed driver stands before a full-screen one";
            EXPECT_EQ(video_drivers[i].driver, full_drivers[full]);
            full++;
        } else {
            ASSERT_EQ(video_drivers[i].flag, VIDEO_WINDOWED);
            EXPECT_EQ(video_drivers[i].driver, window_drivers[windowed]);
            windowed++;
        }
    }
    // The loop checks only entries that exist; the counts catch a table that ends too early.
    EXPECT_EQ(full, (int)(sizeof full_drivers / sizeof full_drivers[0]));
    EXPECT_EQ(windowed, (int)(sizeof window_drivers / sizeof window_drivers[0]));
}

#ifndef ALLEGRO_WINDOWS
TEST_F(VideoTest, NoFullScreenModeFallsBackToAWindow)
{
    fake.mode_ok_depth = 32;
    // This driver is in the windowed list of the non-Windows builds only; with the Windows list no
    // try would succeed.
    fake.mode_ok_driver = GFX_AUTODETECT_WINDOWED;
    fake.system_ok = 1;
    InitGfx(640, 480, 0, 0, reader_flags);
    // The window is tried only after each depth has failed full screen, and its walk starts again
    // from 32.
    EXPECT_EQ(fake.log, full_modes_at(32) + full_modes_at(24) + full_modes_at(16)
              + full_modes_at(15) + modes_at(32, window_drivers, window_drivers_nr) + "system;");
    EXPECT_EQ(bits_per_pixel, 32);
    EXPECT_EQ(showing_mode, 4);
}
#endif

TEST_F(VideoTest, FrameBufferKindsInOrderAndFailedPagesReleased)
{
    fake.mode_ok_depth = 32;
    fake.video_bitmaps_left = 3;      // enough for triple buffering, not for flipping too
    fake_screen.id = BMP_ID_PLANAR;   // direct drawing refused on a planar screen
    InitGfx(640, 480, 0, 0, reader_flags | VIDEO_TRIPLE_BUFFER | VIDEO_PAGE_FLIP | VIDEO_DIRECT);
    // Triple buffering takes the 3 video bitmaps and gives them back, so both requests for
    // flipping get NULL and there is nothing to release. The refused direct drawing leaves no
    // entry, and the memory bitmap is the first buffer to succeed.
    EXPECT_EQ(fake.log, working_mode_at(32)
              + "enable_triple;video;video;video;release;release;release;"   // no triple capability
              + "video;video;"                                                // second page missing
              + "system;memory;");
    EXPECT_EQ(showing_mode, 5);
    EXPECT_EQ(page0, nullptr);
    EXPECT_EQ(page1, nullptr);
    EXPECT_EQ(page2, nullptr);
}

TEST_F(VideoTest, ModeWithoutFrameBufferTriesTheNextDepth)
{
    // 32 sets a mode but gets no buffer, so 24 must set the mode again.
    fake.mode_ok_depth = -1;
    // At 32 both bitmap kinds are refused by this limit. At 24 the system bitmap still fails,
    // because system_ok is 0, and the memory bitmap is made.
    fake.buffer_max_depth = 24;
    InitGfx(640, 480, 32, 0, VIDEO_FULLSCREEN | VIDEO_DEPTH_32 | VIDEO_DEPTH_24
            | VIDEO_SYSTEM_BITMAP | VIDEO_MEMORY_BITMAP);
    EXPECT_EQ(fake.log, "depth 32;mode " + std::to_string(full_drivers[0])
              + " 640x480;system;memory;depth 24;mode " + std::to_string(full_drivers[0])
              + " 640x480;system;memory;");
    EXPECT_EQ(bits_per_pixel, 24);
    EXPECT_EQ(showing_mode, 5);
}

TEST_F(VideoTest, DirectDrawingUsesTheScreen)
{
    fake.mode_ok_depth = 32;
    InitGfx(640, 480, 0, 0, VIDEO_FULLSCREEN | VIDEO_DEPTH_32 | VIDEO_DIRECT | VIDEO_MEMORY_BITMAP);
    EXPECT_EQ(showing_mode, 3);
    EXPECT_EQ(video_buf, &fake_screen);
    fake.log.clear();
    ShScr();
    // The drawing is already on the screen, so showing a frame must make no library call and must
    // leave video_buf where it is.
    EXPECT_EQ(fake.log, "");
    EXPECT_EQ(video_buf, &fake_screen);
}

TEST_F(VideoTest, TripleBufferingRotatesThreePages)
{
    fake.mode_ok_depth = 32;
    fake.triple_capable = 1;
    fake.video_bitmaps_left = 3;
    InitGfx(640, 480, 0, 0, VIDEO_FULLSCREEN | VIDEO_DEPTH_32 | VIDEO_TRIPLE_BUFFER);
    ASSERT_EQ(showing_mode, 1);
    EXPECT_EQ(fake.log.find("enable_triple"), std::string::npos);
    EXPECT_EQ(page, 1);
    EXPECT_EQ(video_buf, page1);
    fake.log.clear();
    // Each call asks for the page just drawn and moves video_buf to the next. Starting at page1,
    // four calls show 1, 2, 0, 1 and leave drawing on page2, so the wrap past the last page is
    // covered.
    for (int i = 0; i < 4; i++)
        ShScr();
    EXPECT_EQ(fake.log, "request page1;request page2;request page0;request page1;");
    EXPECT_EQ(video_buf, page2);
}

TEST_F(VideoTest, PageFlippingAlternatesTwoPages)
{
    fake.mode_ok_depth = 32;
    fake.video_bitmaps_left = 2;
    InitGfx(640, 480, 0, 0, VIDEO_FULLSCREEN | VIDEO_DEPTH_32 | VIDEO_PAGE_FLIP);
    ASSERT_EQ(showing_mode, 2);
    EXPECT_EQ(video_buf, page1);
    EXPECT_EQ(page2, nullptr);
    fake.log.clear();
    // Three calls show page1, page0 and page1, so the next frame is drawn on page0.
    for (int i = 0; i < 3; i++)
        ShScr();
    EXPECT_EQ(fake.log, "show page1;show page0;show page1;");
    EXPECT_EQ(video_buf, page0);
}

TEST_F(VideoTest, BitmapBuffersAreCopiedWhole)
{
    ShScr();   // before any mode: nothing
    EXPECT_EQ(fake.log, "");
    fake.mode_ok_depth = 16;
    fake.desktop_depth = 16;
    fake.system_ok = 1;
    InitGfx(800, 600, 0, 0, reader_flags);
    BITMAP *frame = video_buf;
    fake.log.clear();
    ShScr();
    ShScr();
    EXPECT_EQ(fake.log, "copy video_buf 800x600;copy video_buf 800x600;");
    EXPECT_EQ(video_buf, frame);
}

TEST_F(VideoTest, SizeAndRefreshDefaults)
{
    struct {
        int has_desktop, width, height, want_w, want_h;
    } cases[] = {
        { 1, 0, 0, 1024, 768 },
        { 1, 320, 0, 320, 768 },
        { 0, 0, 0, 640, 480 },
        { 0, 0, 200, 640, 200 },
    };
    // Width and height fall back separately: a width of 320 with no height keeps 320 and takes 768
    // from the desktop. Without a desktop size the missing side comes from 640x480.
    for (const auto &c : cases) {
        SetUp();
        fake.has_desktop_size = c.has_desktop;
        fake.desktop_w = 1024;
        fake.desktop_h = 768;
        fake.mode_ok_depth = 32;
        fake.refresh = 75;
        InitGfx(c.width, c.height, 0, 0, reader_flags);
        EXPECT_EQ(x_resolution, c.want_w);
        EXPECT_EQ(y_resolution, c.want_h);
        EXPECT_EQ(refresh_rate, 75);
        // With no rate asked for, the library's 75 is only read back; nothing may be requested.
        EXPECT_EQ(fake.log.find("refresh"), std::string::npos);
    }
    SetUp();
    fake.mode_ok_depth = 32;
    InitGfx(640, 480, 0, 60, reader_flags);
    EXPECT_EQ(refresh_rate, 60);
    // The first 11 characters are exactly this entry, so the rate has to be requested before any
    // depth or mode is set.
    EXPECT_EQ(fake.log.substr(0, 11), "refresh 60;");
}

TEST_F(VideoTest, NoWorkingModeIsFatal)
{
    // The death test matches only the child's stderr, so stdout is sent there too and the message
    // is found on either stream. No depth works after SetUp, so every try fails.
    EXPECT_EXIT({
        dup2(2, 1);
        InitGfx(640, 480, 0, 0, reader_flags);
    }, ::testing::ExitedWithCode(1), "^Paginor: ! Error setting video mode.\n$");
}

TEST_F(VideoTest, EightBitOrUnknownDesktopTriesNothing)
{
    // InitGfx runs in the child process of the death test, so the parent's state is unchanged and
    // the second round needs no new SetUp.
    for (int depth : { 8, 0 }) {
        fake.desktop_depth = depth;
        fake.die_on_set_depth = 1;   // any depth tried would end with code 3
        EXPECT_EXIT({
            dup2(2, 1);
            InitGfx(640, 480, 0, 0, reader_flags);
        }, ::testing::ExitedWithCode(1), "! Error setting video mode.") << depth;
    }
}

// Returns an empty string when the file cannot be opened, the same as for an empty file.
std::string read_file(const char *path)
{
    std::string s;
    FILE *f = fopen(path, "rb");
    if (!f)
        return s;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

void fatal_again(void)
{
    FatalError("second message");
}

TEST(FatalErrorTest, ShowsTheMessageOnceAndDoesNotRecurse)
{
    // Must be a writable array, since mkstemp puts the real name over the X characters.
    char path[] = "/tmp/paginor_fatal_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Both streams of the child go to the file, so the pattern for stderr is empty and the text is
    // checked afterwards. The exit started by the first FatalError runs fatal_again, which calls
    // it a second time; the exit code must still be 1.
    EXPECT_EXIT({
        dup2(fd, 1);
        dup2(fd, 2);
        install_allegro(SYSTEM_NONE, &errno, atexit);
        atexit(fatal_again);   // runs during the exit of the first call
        FatalError("first message");
    }, ::testing::ExitedWithCode(1), "");
    close(fd);
    // Read by path from the start, because the child's writes moved the offset it shares with fd.
    std::string out = read_file(path);
    unlink(path);
    EXPECT_NE(out.find("first message"), std::string::npos) << out;
    EXPECT_EQ(out.find("second message"), std::string::npos) << out;
}

}  // namespace
