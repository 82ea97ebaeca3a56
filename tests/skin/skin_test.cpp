// Loading the skin file: skins built with Allegro's dat at test time, the
// shipped skin, and the fall-back to the built-in skin.
#include <math.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <string.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <vector>
#include "skin_test_env.h"
#include "common/uifont.h"

namespace {

// Objects of a fixture skin, one letter per slot:
//   F full-screen bitmap   B small bitmap       S 320 x 240 bitmap
//   A 1030-byte DATA (absent)   D 50-byte DATA   R "JPG " that is no JPEG
//   J 16 x 16 JPEG         G full-screen JPEG (baseline JFIF from cjpeg)
// Every picture is filled with slot_colour(slot), so a slot read from the
// wrong index shows.
int slot_colour24(int slot)
{
    return makecol24(slot * 8, 200, 77);
}

void write_bytes(const std::string &path, const char *data, size_t n)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(fwrite(data, 1, n, f), n);
    ASSERT_EQ(fclose(f), 0);
}

void write_bmp(const std::string &path, int w, int h, int slot)
{
    BITMAP *bmp = create_bitmap_ex(24, w, h);
    clear_to_color(bmp, slot_colour24(slot));
    ASSERT_EQ(save_bmp(path.c_str(), bmp, NULL), 0) << path;
    destroy_bitmap(bmp);
}

void write_jpeg(const std::string &path, int w, int h, int slot)
{
    ASSERT_NO_FATAL_FAILURE(write_bmp(path + ".bmp", w, h, slot));
    std::string cmd = "cjpeg -quality 95 -outfile '" + path + "' '" + path + ".bmp'";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
}

bool is_picture(char kind)
{
    return kind && strchr("FBJG", kind);
}

const char *dat_type(char kind)
{
    switch (kind) {
    case 'A':
    case 'D': return "DATA";
    case 'R':
    case 'J':
    case 'G': return "'JPG '";
    default: return "BMP";
    }
}

// A folder holding SKINS/50deroz.skn made from `objects`; exe_path points at it.
class SkinFolder {
public:
    SkinFolder()
    {
        char tmpl[] = "/tmp/paginor-skin-XXXXXX";
        dir_ = mkdtemp(tmpl);
        mkdir((dir_ + "/SKINS").c_str(), 0755);
        snprintf(exe_path, sizeof exe_path, "%s/", dir_.c_str());
    }
    ~SkinFolder()
    {
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::string skin_path() const { return dir_ + "/SKINS/50deroz.skn"; }

    void build(const std::string &objects)
    {
        std::string skin = skin_path();
        size_t i = 0;
        while (i < objects.size()) {
            // One dat call per run of objects of the same type, in slot order.
            std::string cmd = "cd '" + dir_ + "' && dat -a -k -n0 -t " +
                              dat_type(objects[i]) + " '" + skin + "'";
            size_t j = i;
            for (; j < objects.size() && !strcmp(dat_type(objects[j]), dat_type(objects[i])); j++) {
                char name[16];
                // dat picks its picture reader by the file's extension.
                const char *ext = strchr("FBS", objects[j]) ? "bmp" : strchr("RJG", objects[j]) ? "jpg" : "bin";
                snprintf(name, sizeof name, "o%02zu.%s", j, ext);
                std::string path = dir_ + "/" + name;
                static const char junk[ABSENT_OBJECT_SIZE] = "this is not a picture";
                switch (objects[j]) {
                case 'F': write_bmp(path, 640, 480, (int)j); break;
                case 'B': write_bmp(path, 8, 6, (int)j); break;
                case 'S': write_bmp(path, 320, 240, (int)j); break;
                case 'A': write_bytes(path, junk, ABSENT_OBJECT_SIZE); break;
                case 'D': write_bytes(path, junk, 50); break;
                case 'R': write_bytes(path, junk, 200); break;
                case 'J': write_jpeg(path, 16, 16, (int)j); break;
                case 'G': write_jpeg(path, 640, 480, (int)j); break;
                }
                cmd += std::string(" ") + name;
            }
            cmd += " > /dev/null";
            ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
            i = j;
        }
    }

private:
    std::string dir_;
};

// Slots 0..30 of a complete skin: intro, no outro, every sprite, pointers.
const std::string complete = "AFAFF" + std::string(20, 'B') + "AAA" + "BBB";

struct load_case {
    const char *name;
    std::string objects;   // empty: no skin file at all
    bool loads;            // false: the built-in skin is used
};

const load_case load_cases[] = {
    {"complete", complete, true},
    {"no_intro", "AAFFF" + std::string(20, 'B') + "AAA" + "BBB", true},
    {"twelve_objects", "AFAFF" + std::string(7, 'B'), true},
    {"data_objects_in_used_slots", "ADDFF" + std::string(8, 'B') + "D" + std::string(11, 'B') + "ADA" + "DBD", true},
    {"jpeg_pictures", "AJAGF" + std::string(9, 'B') + "J" + std::string(10, 'B') + "AAA" + "BBJ", true},
    {"refused_pictures", "ARRFF" + std::string(9, 'B') + "R" + std::string(10, 'B') + "AAA" + "BBR", true},
    {"background_is_data", "AFADF" + std::string(20, 'B') + "AAA" + "BBB", false},
    {"background_absent", "AFAAF" + std::string(20, 'B') + "AAA" + "BBB", false},
    {"overlay_too_small", "AFAFS" + std::string(20, 'B') + "AAA" + "BBB", false},
    {"overlay_refused", "AFAFR" + std::string(20, 'B') + "AAA" + "BBB", false},
    {"overlay_small_jpeg", "AFAFJ" + std::string(20, 'B') + "AAA" + "BBB", false},
    {"four_objects", "AFAF", false},
    {"no_file", "", false},
};

class LoadSkin : public ::testing::TestWithParam<std::tuple<load_case, int>> {
protected:
    void SetUp() override { use_skin_test_depth(std::get<1>(GetParam())); }
    void TearDown() override { end_skin_test_depth(); }
};

// White pixels of the skin line's result word, between columns x1 and x2
// counted from where the word starts.
int white_pixels(int x1, int x2)
{
    int x0, y0, h;
    progress_word_place(1, 0, &x0, &y0, &h);
    int n = 0;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0 + x1; x <= x0 + x2; x++)
            n += getpixel(screen, x, y) == makecol(255, 255, 255);
    return n;
}

TEST_P(LoadSkin, LoadsOrFallsBackAndReadsSlotsByIndex)
{
    const load_case &c = std::get<0>(GetParam());
    SkinFolder folder;
    if (!c.objects.empty())
        ASSERT_NO_FATAL_FAILURE(folder.build(c.objects));
    clear_to_color(screen, makecol(0, 0, 0));
    progress_line(1, "Loading skin...");
    load_skin();
    ASSERT_NE(skin_data, nullptr);
    EXPECT_STREQ(skn_file_name, folder.skin_path().c_str());

    // The result word stands after the line; only "none: using default"
    // reaches past the width of "ok".
    int ok_w = text_length(ui_font(), "ok"), none_w = text_length(ui_font(), "none: using default");
    EXPECT_GT(white_pixels(0, ok_w), 0);
    if (c.loads)
        EXPECT_EQ(white_pixels(ok_w + 2, 300), 0) << "expected \"ok\"";
    else
        EXPECT_GT(white_pixels(none_w / 2, none_w), 0) << "expected \"none: using default\"";

    if (!c.loads) {
        // The built-in skin, with nothing taken from the file.
        EXPECT_EQ(text_area.y1, 40);
        EXPECT_EQ(text_area.x2, 624);
        EXPECT_EQ(skin_bitmap(SKIN_BACKGROUND)->w, 640);
        EXPECT_EQ(getpixel(skin_bitmap(SKIN_BACKGROUND), 100, 100), makecol(255, 255, 255));
        EXPECT_EQ(skin_bitmap(SKIN_INTRO), nullptr);
        ASSERT_NE(skin_bitmap(SKIN_MENU_HOVER), nullptr);
        EXPECT_EQ(skin_bitmap(SKIN_MENU_HOVER)->w, 41);
        EXPECT_EQ(alfont_text_height(default_font), 15);
        return;
    }
    EXPECT_EQ(text_area.y1, 100);
    // Every slot the reader uses: present exactly where the file holds a
    // bitmap, with that slot's picture; absent everywhere else, also past
    // the end of a short file.
    for (int slot = 1; slot < SKIN_SLOTS; slot++) {
        if (slot >= 25 && slot <= 27)
            continue;
        char kind = slot < (int)c.objects.size() ? c.objects[slot] : '-';
        BITMAP *bmp = skin_bitmap(slot);
        if (is_picture(kind)) {
            ASSERT_NE(bmp, nullptr) << "slot " << slot;
            int p = slot_colour24(slot), got = getpixel(bmp, 0, 0);
            if (kind == 'F' || kind == 'B') {
                EXPECT_EQ(got, makecol(getr24(p), getg24(p), getb24(p))) << "slot " << slot;
            } else {
                // JPEG is lossy, and 16 bits keep 5 or 6 bits a channel.
                EXPECT_NEAR(getr(got), getr24(p), 10) << "slot " << slot;
                EXPECT_NEAR(getg(got), getg24(p), 10) << "slot " << slot;
                EXPECT_NEAR(getb(got), getb24(p), 10) << "slot " << slot;
            }
            EXPECT_EQ(bitmap_color_depth(bmp), std::get<1>(GetParam()));
        } else {
            EXPECT_EQ(bmp, nullptr) << "slot " << slot << " holds " << kind;
            EXPECT_TRUE(slot >= (int)c.objects.size() || skin_data[slot].size == ABSENT_OBJECT_SIZE ||
                        skin_data[slot].type != DAT_BITMAP)
                << "slot " << slot;
        }
    }
    // A short file is padded to the full set of slots, still ended by DAT_END.
    if (c.objects.size() < SKIN_SLOTS) {
        EXPECT_EQ(skin_data[SKIN_SLOTS - 1].size, ABSENT_OBJECT_SIZE);
        EXPECT_EQ(skin_data[SKIN_SLOTS].type, DAT_END);
    }
}

INSTANTIATE_TEST_SUITE_P(Skins, LoadSkin,
                         ::testing::Combine(::testing::ValuesIn(load_cases), ::testing::Values(16, 32)),
                         [](const ::testing::TestParamInfo<std::tuple<load_case, int>> &i) {
                             return std::string(std::get<0>(i.param).name) + "_bpp" +
                                    std::to_string(std::get<1>(i.param));
                         });

TEST(LoadSkinFile, NotADatafileFallsBackToTheBuiltInSkin)
{
    use_skin_test_depth(32);
    SkinFolder folder;
    static const char text[] = "slrP but not a datafile at all";
    write_bytes(folder.skin_path(), text, sizeof text);
    clear_to_color(screen, makecol(0, 0, 0));
    progress_line(1, "Loading skin...");
    load_skin();
    EXPECT_EQ(text_area.y1, 40);
    int none_w = text_length(ui_font(), "none: using default");
    EXPECT_GT(white_pixels(none_w / 2, none_w), 0);
    end_skin_test_depth();
}

// ------------------------------------------------------------ shipped skin

class ShippedSkin : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        use_skin_test_depth(GetParam());
        snprintf(exe_path, sizeof exe_path, "%s/", PAGINOR_APP_DIR);
        load_skin();
    }
    void TearDown() override { end_skin_test_depth(); }
};

TEST_P(ShippedSkin, LayoutFontsAndColours)
{
    static const struct { const area_rect *a; area_rect want; const char *name; } areas[] = {
        {&text_area, {8, 100, 631, 395}, "text"},      {&up_area, {310, 449, 330, 467}, "up"},
        {&down_area, {332, 449, 352, 467}, "down"},    {&left_area, {271, 424, 330, 448}, "left"},
        {&right_area, {332, 424, 390, 448}, "right"},  {&menu_area, {599, 0, 639, 43}, "menu"},
        {&setup_area, {575, 59, 602, 104}, "setup"},   {&help_area, {616, 45, 639, 91}, "help"},
        {&exit_area, {20, 396, 124, 477}, "exit"},     {&music_area, {465, 396, 529, 477}, "music"},
        {&save_area, {565, 396, 619, 477}, "save"},
    };
    for (const auto &c : areas) {
        EXPECT_EQ(c.a->x1, c.want.x1) << c.name;
        EXPECT_EQ(c.a->y1, c.want.y1) << c.name;
        EXPECT_EQ(c.a->x2, c.want.x2) << c.name;
        EXPECT_EQ(c.a->y2, c.want.y2) << c.name;
    }
    EXPECT_EQ(text_area.x2 - text_area.x1, 623);
    EXPECT_EQ(text_area.y2 - text_area.y1, 295);
    ASSERT_NE(default_font, nullptr);
    ASSERT_NE(pre_font, nullptr);
    EXPECT_EQ(alfont_text_height(default_font), 14);   // the scroll step
    EXPECT_EQ(alfont_text_height(pre_font), 12);
    EXPECT_STREQ(default_font_name, "Arial.ttf");
    EXPECT_EQ(default_font_size, 14);
    EXPECT_STREQ(pre_font_name, "DOSAPP.FON");
    EXPECT_EQ(pre_font_size, 12);
    EXPECT_EQ(default_font_color, makecol(255, 255, 255));
    EXPECT_EQ(link_font_color, makecol(81, 226, 239));
    EXPECT_EQ(active_font_color, default_font_color);
    EXPECT_EQ(default_font_bgcolor, -1);
    EXPECT_EQ(active_font_bgcolor, -1);
    EXPECT_EQ(alfont_text_mode(-1), -1);
    EXPECT_EQ(swap_builtin_text_mode(-1), -1);
    // The generator's own colours stay untouched by a loaded skin.
    EXPECT_EQ(col_body, 0);
    EXPECT_EQ(col_bk, 0);
}

// Hover and pressed sprites exist for all ten buttons, fit their rectangles
// and stay off the page, where nothing would paint them over again.
TEST_P(ShippedSkin, EveryButtonHasSpritesOnItsRectangle)
{
    static const struct { int pressed; const area_rect *a; } buttons[] = {
        {SKIN_UP_PRESSED, &up_area},       {SKIN_DOWN_PRESSED, &down_area},
        {SKIN_LEFT_PRESSED, &left_area},   {SKIN_RIGHT_PRESSED, &right_area},
        {SKIN_MENU_PRESSED, &menu_area},   {SKIN_SETUP_PRESSED, &setup_area},
        {SKIN_HELP_PRESSED, &help_area},   {SKIN_EXIT_PRESSED, &exit_area},
        {SKIN_MUSIC_PRESSED, &music_area}, {SKIN_SAVE_PRESSED, &save_area},
    };
    for (const auto &b : buttons)
        for (int slot : {b.pressed, b.pressed + 1}) {
            BITMAP *bmp = skin_bitmap(slot);
            ASSERT_NE(bmp, nullptr) << "slot " << slot;
            EXPECT_LE(bmp->w, b.a->x2 - b.a->x1 + 1) << "slot " << slot;
            EXPECT_LE(bmp->h, b.a->y2 - b.a->y1 + 1) << "slot " << slot;
            EXPECT_GE(bmp->w * 2, b.a->x2 - b.a->x1) << "slot " << slot << " is far smaller than its button";
            int mask = bitmap_mask_color(bmp), drawn = 0;
            for (int y = 0; y < bmp->h; y++)
                for (int x = 0; x < bmp->w; x++) {
                    if (getpixel(bmp, x, y) == mask)
                        continue;
                    drawn++;
                    int sx = b.a->x1 + x, sy = b.a->y1 + y;
                    EXPECT_FALSE(sx >= text_area.x1 && sx < text_area.x2 && sy >= text_area.y1 &&
                                 sy < text_area.y2)
                        << "slot " << slot << " paints the page at " << sx << "," << sy;
                }
            EXPECT_GT(drawn, bmp->w * bmp->h / 2) << "slot " << slot;
        }
    for (int slot : {SKIN_POINTER, SKIN_POINTER_PRESSED, SKIN_POINTER_LINK}) {
        BITMAP *bmp = skin_bitmap(slot);
        ASSERT_NE(bmp, nullptr) << "slot " << slot;
        EXPECT_LE(bmp->w, 32);
        EXPECT_LE(bmp->h, 32);
        // The hot spot is at the top left: the pointer's tip is drawn there.
        int tip = 0;
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 2; x++)
                tip += getpixel(bmp, x, y) != bitmap_mask_color(bmp);
        EXPECT_GT(tip, 0) << "slot " << slot;
    }
    for (int slot : {0, 25, 26, 27})
        EXPECT_EQ(skin_data[slot].size, ABSENT_OBJECT_SIZE) << "slot " << slot;
    EXPECT_EQ(skin_data[SKIN_INTRO].type, DAT_JPG);
    for (int slot : {SKIN_INTRO, SKIN_OUTRO}) {
        BITMAP *bmp = skin_bitmap(slot);
        ASSERT_NE(bmp, nullptr) << "slot " << slot;
        EXPECT_EQ(bmp->w, 640);
        EXPECT_EQ(bmp->h, 480);
    }
}

// Relative luminance and contrast ratio (WCAG 2) of 8-bit sRGB colours.
double luminance(int r, int g, int b)
{
    auto lin = [](int c) {
        double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

double contrast(double a, double b)
{
    return a > b ? (a + 0.05) / (b + 0.05) : (b + 0.05) / (a + 0.05);
}

// The overlay is see-through exactly over the text area, and white text and
// links read well on every pixel of the page behind it.
static bool on_button(int x, int y)
{
    const area_rect *buttons[] = { &up_area, &down_area, &left_area, &right_area, &menu_area,
                                   &setup_area, &help_area, &exit_area, &music_area, &save_area };
    for (const area_rect *a : buttons)
        if (x >= a->x1 && x <= a->x2 && y >= a->y1 && y <= a->y2)
            return true;
    return false;
}

// The overlay opens on the text area and a margin of `gap` pixels round it,
// where the frame's hairline stands, so text drawn to the area's edge never
// touches the frame.
TEST_P(ShippedSkin, PageIsDarkAndTheOverlayOpensOnItWithAMarginToTheFrame)
{
    BITMAP *bg = skin_bitmap(SKIN_BACKGROUND), *ov = skin_bitmap(SKIN_OVERLAY);
    ASSERT_NE(bg, nullptr);
    ASSERT_NE(ov, nullptr);
    const int gap = 3;
    int mask = bitmap_mask_color(ov);
    double white = luminance(255, 255, 255), link = luminance(81, 226, 239), worst = 100;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            bool page = x >= text_area.x1 - gap && x < text_area.x2 + gap && y >= text_area.y1 - gap &&
                        y < text_area.y2 + gap;
            int o = getpixel(ov, x, y);
            if (!page) {
                ASSERT_NE(o, mask) << "overlay transparent off the page at " << x << "," << y;
                continue;
            }
            // Button plates may stand on the margin, never on the text area.
            bool area = x >= text_area.x1 && x < text_area.x2 && y >= text_area.y1 && y < text_area.y2;
            if (o != mask && !area && on_button(x, y))
                continue;
            ASSERT_EQ(o, mask) << "overlay covers the page at " << x << "," << y;
            int p = getpixel(bg, x, y);
            double l = luminance(getr(p), getg(p), getb(p));
            worst = std::min(worst, std::min(contrast(white, l), contrast(link, l)));
        }
    EXPECT_GE(worst, 7.0);
    // The frame: the rose hairline just outside the margin, on all four sides.
    int mid_x = (text_area.x1 + text_area.x2) / 2, mid_y = (text_area.y1 + text_area.y2) / 2;
    const int at[4][2] = { { text_area.x1 - gap - 1, mid_y }, { text_area.x2 + gap, mid_y },
                           { 150, text_area.y1 - gap - 1 }, { mid_x, text_area.y2 + gap } };
    for (const auto &p : at) {
        int o = getpixel(ov, p[0], p[1]);
        EXPECT_TRUE(abs(getr(o) - 226) < 10 && abs(getg(o) - 92) < 10 && abs(getb(o) - 132) < 10)
            << "no frame at " << p[0] << "," << p[1];
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, ShippedSkin, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return "bpp" + std::to_string(i.param);
                         });

// The intro is stored as the reader's decoder takes it: a baseline JFIF
// with no other application segment and no progressive frame.
TEST(ShippedSkinFile, IntroIsABaselineJfif)
{
    FILE *f = fopen(PAGINOR_BINARY_DIR "/data/skin/art/intro.jpg", "rb");
    ASSERT_NE(f, nullptr);
    std::vector<unsigned char> b(1 << 20);
    b.resize(fread(b.data(), 1, b.size(), f));
    fclose(f);
    ASSERT_GT(b.size(), 20u);
    ASSERT_EQ(b[0], 0xFF);
    ASSERT_EQ(b[1], 0xD8);
    ASSERT_EQ(b[3], 0xE0);
    EXPECT_EQ(memcmp(&b[6], "JFIF", 5), 0);
    bool sof0 = false;
    size_t i = 2;
    // Walk the segments up to the start of the scan.
    while (i + 4 <= b.size() && b[i] == 0xFF && b[i + 1] != 0xDA) {
        int m = b[i + 1], len = (b[i + 2] << 8) | b[i + 3];
        EXPECT_FALSE(m >= 0xE1 && m <= 0xEF) << "APP" << (m - 0xE0);
        EXPECT_NE(m, 0xC2) << "progressive frame";
        sof0 |= m == 0xC0;
        i += 2 + len;
    }
    EXPECT_TRUE(sof0);
    ASSERT_LT(i + 1, b.size());
    EXPECT_EQ(b[i + 1], 0xDA);
}

} // namespace
