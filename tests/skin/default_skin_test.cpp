// The built-in skin, checked against its drawing steps pixel by pixel at 16
// and 32 bits per pixel.
#include <string.h>
#include <libintl.h>
#include <locale.h>
#include <set>
#include "skin_test_env.h"
#include "common/paths.h"
#include "common/uifont.h"

namespace {

// Channel values from 0 to 255, independent of the colour depth. They go through makecol only when
// a test compares them, so one table serves both 16 and 32 bits per pixel.
struct rgb {
    int r, g, b;
};
// The shades the drawing steps use, shared by the tables below. MASK is the pure magenta Allegro
// treats as transparent at these depths, so a pixel expected to be MASK is one where nothing was
// drawn.
const rgb BODY = {190, 190, 190}, LIGHT = {255, 255, 255}, DARK = {0, 0, 0};
const rgb TXT = {50, 50, 50}, BAR = {220, 220, 220}, MASK = {255, 0, 255};

// Gives the shade of one step of a ramp. On the left ramp the shade is 90 + x, so column 50 is
// grey(140); on the right ramp it is 730 - x, so column 600 is grey(130).
rgb grey(int v)
{
    return {v, v, v};
}

// One pixel to look up: x and y count from the top left of the bitmap in the slot, not from the
// screen. A button icon starts at (8, 3) of its face, so the face pixel (11, 6) is the icon's
// pixel (3, 3), where the ramp has reached 116 + 4 * 3 = 128. The text in what is printed when the
// pixel differs.
struct pixel_case {
    int slot, x, y;
    rgb want;
    const char *what;
};

// Expected pixels, worked out from the drawing steps (coordinates of the
// bitmap in `slot`; slot 4 is the panel overlay).
const pixel_case pixel_cases[] = {
    // Top bar: body between the icons, the dark line under it, mask below.
    {4, 260, 15, BODY, "bar body between the menu and setup icons"},
    {4, 215, 2, BODY, "bar body right of the left groove"},
    {4, 100, 15, BODY, "bar body right of the left ramp"},
    {4, 539, 20, BODY, "bar body left of the right ramp"},
    {4, 300, 30, DARK, "dark line under the bar"},
    {4, 0, 30, DARK, "dark line starts at the left edge"},
    {4, 600, 30, DARK, "dark line under the right ramp"},
    {4, 320, 31, MASK, "overlay transparent under the bar"},
    {4, 320, 240, MASK, "overlay transparent over the page"},
    {4, 8, 470, MASK, "overlay transparent at the bottom left"},
    // Shading ramps.
    {4, 0, 10, grey(90), "left ramp starts at 90"},
    {4, 50, 20, grey(140), "left ramp middle"},
    {4, 99, 29, grey(189), "left ramp ends at 189"},
    {4, 540, 20, grey(190), "right ramp starts at 190"},
    {4, 600, 20, grey(130), "right ramp middle"},
    {4, 639, 20, grey(91), "right ramp ends at 91"},
    // Grooves around the button group.
    {4, 209, 15, LIGHT, "left groove, light column"},
    {4, 210, 15, DARK, "left groove, dark column"},
    {4, 208, 15, BODY, "left of the left groove"},
    {4, 430, 15, LIGHT, "right groove, light column"},
    {4, 431, 15, DARK, "right groove, dark column"},
    {4, 432, 15, BODY, "right of the right groove"},
    // Grey icons on the bar (icon top left at (x, 3)).
    {4, 248, 15, grey(164), "left icon: arrow keeps the ramp (row 12)"},
    {4, 268, 3, BODY, "menu icon: top left corner"},
    {4, 269, 3, DARK, "menu icon: top outline"},
    {4, 268, 4, DARK, "menu icon: left outline"},
    {4, 292, 27, BODY, "menu icon: bottom right corner"},
    {4, 291, 27, DARK, "menu icon: bottom outline"},
    {4, 271, 6, grey(128), "menu icon: ramp at row 3"},
    {4, 275, 18, DARK, "menu glyph: dark stroke x = 7"},
    {4, 276, 18, BODY, "menu glyph: body stroke x = 8"},
    {4, 276, 14, DARK, "menu glyph: dark top of the stroke"},
    // Hover face of the menu button: raised frame, coloured icon.
    {14, 0, 0, LIGHT, "hover frame: top left"},
    {14, 20, 0, LIGHT, "hover frame: top edge"},
    {14, 40, 0, LIGHT, "hover frame: top right belongs to the top edge"},
    {14, 0, 15, LIGHT, "hover frame: left edge"},
    {14, 0, 29, LIGHT, "hover frame: bottom left belongs to the left edge"},
    {14, 40, 15, DARK, "hover frame: right edge"},
    {14, 20, 29, DARK, "hover frame: bottom edge"},
    {14, 40, 29, DARK, "hover frame: bottom right"},
    {14, 2, 2, BODY, "hover face body"},
    {14, 8, 3, BODY, "hover icon: corner"},
    {14, 9, 3, DARK, "hover icon: top outline"},
    {14, 8, 4, DARK, "hover icon: left outline"},
    {14, 32, 27, BODY, "hover icon: bottom right corner"},
    {14, 11, 6, {128, 128, 245}, "menu icon colours, ramp in green"},
    // Pressed face of the menu button: sunken frame.
    {13, 0, 0, DARK, "pressed frame: top left"},
    {13, 40, 0, DARK, "pressed frame: top right"},
    {13, 0, 29, DARK, "pressed frame: bottom left"},
    {13, 40, 15, LIGHT, "pressed frame: right edge"},
    {13, 20, 29, LIGHT, "pressed frame: bottom edge"},
    {13, 40, 29, LIGHT, "pressed frame: bottom right"},
    {13, 11, 6, {128, 128, 245}, "pressed menu icon colours"},
    // Back and forward faces: arrows cut from the gradient.
    {10, 28, 15, {222, 164, 193}, "left arrow keeps the ramp at row 12"},
    {10, 20, 5, BODY, "left glyph: cut-out above the arrow"},
    {10, 20, 9, DARK, "left glyph: upper edge line"},
    {9, 28, 15, {222, 164, 193}, "pressed left arrow"},
    {9, 0, 0, DARK, "pressed left frame"},
    {12, 12, 15, {222, 164, 193}, "right arrow keeps the ramp at row 12"},
    {12, 20, 5, BODY, "right glyph: cut-out above the arrow"},
    {12, 20, 9, DARK, "right glyph: upper edge line"},
    {11, 12, 15, {222, 164, 193}, "pressed right arrow"},
    {11, 40, 29, LIGHT, "pressed right frame"},
    // Setup and help faces.
    {16, 11, 6, {245, 128, 128}, "setup icon colours, ramp in green"},
    {16, 23, 10, DARK, "setup glyph: groove's upper line"},
    {16, 23, 11, BODY, "setup glyph: groove"},
    {15, 0, 0, DARK, "pressed setup frame"},
    {18, 11, 6, {128, 210, 70}, "help icon colours, ramp in red"},
    {18, 20, 3, BODY, "help glyph: notch through the top outline"},
    {18, 20, 5, BODY, "help glyph: notch"},
    {18, 19, 5, DARK, "help glyph: notch side"},
    {18, 20, 9, DARK, "help glyph: notch end"},
    {17, 40, 29, LIGHT, "pressed help frame"},
    // Up button on the overlay.
    {4, 630, 33, BODY, "up button body"},
    {4, 625, 35, LIGHT, "up button left edge"},
    {4, 630, 31, LIGHT, "up button top edge"},
    {4, 639, 31, LIGHT, "up button top edge reaches the right edge"},
    {4, 639, 40, DARK, "up button right edge"},
    {4, 630, 46, DARK, "up button bottom edge"},
    {4, 625, 46, LIGHT, "up button bottom left stays light"},
    {4, 632, 39, TXT, "up arrow"},
    {4, 629, 37, BODY, "beside the up arrow's tip"},
    // Scroll track and its edge lines.
    {4, 630, 47, BAR, "track top"},
    {4, 630, 200, BAR, "track"},
    {4, 630, 463, BAR, "track bottom"},
    {4, 625, 200, LIGHT, "light line along the track"},
    {4, 639, 200, DARK, "dark line along the track"},
    {4, 624, 200, MASK, "left of the scroll column"},
    // Down button on the overlay.
    {4, 630, 466, BODY, "down button body"},
    {4, 630, 464, LIGHT, "down button top edge"},
    {4, 625, 470, BODY, "no light line below the down button's top edge"},
    {4, 639, 464, DARK, "dark right line wins over the top edge"},
    {4, 630, 479, DARK, "down button bottom edge"},
    {4, 625, 479, DARK, "bottom edge wins over the left line"},
    {4, 632, 472, TXT, "down arrow"},
    {4, 629, 473, BODY, "beside the down arrow's tip"},
    // Pressed scroll buttons.
    {5, 0, 0, DARK, "up pressed: top left"},
    {5, 7, 0, DARK, "up pressed: top edge"},
    {5, 0, 7, DARK, "up pressed: left edge"},
    {5, 14, 0, LIGHT, "up pressed: top right belongs to the right edge"},
    {5, 0, 15, LIGHT, "up pressed: bottom left belongs to the bottom edge"},
    {5, 14, 7, LIGHT, "up pressed: right edge"},
    {5, 7, 15, LIGHT, "up pressed: bottom edge"},
    {5, 2, 2, BODY, "up pressed: body"},
    {5, 7, 8, TXT, "up pressed: arrow"},
    {5, 7, 4, BODY, "up pressed: above the arrow's tip"},
    {7, 0, 0, DARK, "down pressed: top left"},
    {7, 14, 15, LIGHT, "down pressed: bottom right"},
    {7, 7, 8, TXT, "down pressed: arrow"},
    {7, 7, 11, BODY, "down pressed: below the arrow's tip"},
    // Exit cross and frames.
    {4, 625, 5, LIGHT, "cross: first stroke start"},
    {4, 626, 5, BODY, "cross: its shadow"},
    {4, 632, 5, LIGHT, "cross: second stroke start"},
    {4, 633, 5, BODY, "cross: its shadow"},
    {4, 625, 12, LIGHT, "cross: second stroke end"},
    {4, 633, 12, BODY, "cross: shadow end"},
    {4, 629, 8, LIGHT, "cross: second stroke over the first shadow"},
    {4, 629, 9, BODY, "cross: last shadow over the first stroke"},
    {20, 8, 8, MASK, "exit hover: transparent inside"},
    {20, 0, 0, LIGHT, "exit hover: top left"},
    {20, 8, 0, LIGHT, "exit hover: top edge"},
    {20, 0, 8, LIGHT, "exit hover: left edge"},
    {20, 16, 0, LIGHT, "exit hover: top right, light drawn last"},
    {20, 0, 16, LIGHT, "exit hover: bottom left, light drawn last"},
    {20, 16, 8, DARK, "exit hover: right edge"},
    {20, 8, 16, DARK, "exit hover: bottom edge"},
    {20, 16, 16, DARK, "exit hover: bottom right"},
    {19, 8, 8, MASK, "exit pressed: transparent inside"},
    {19, 0, 0, DARK, "exit pressed: top left"},
    {19, 8, 0, DARK, "exit pressed: top edge"},
    {19, 0, 8, DARK, "exit pressed: left edge"},
    {19, 16, 0, LIGHT, "exit pressed: top right, light drawn last"},
    {19, 0, 16, LIGHT, "exit pressed: bottom left, light drawn last"},
    {19, 16, 8, LIGHT, "exit pressed: right edge"},
    {19, 16, 16, LIGHT, "exit pressed: bottom right"},
    // Link pointer.
    {30, 7, 1, LIGHT, "link pointer: white tip"},
    {30, 1, 13, LIGHT, "link pointer: white left edge"},
    {30, 7, 8, DARK, "link pointer: black body"},
    {30, 7, 12, DARK, "link pointer: black body, bottom"},
    {30, 0, 0, MASK, "link pointer: transparent corner"},
    {30, 14, 0, MASK, "link pointer: transparent corner"},
    // Background.
    {3, 0, 0, LIGHT, "white page"},
    {3, 320, 240, LIGHT, "white page"},
    {3, 639, 479, LIGHT, "white page"},
};

// The size wanted for a slot. Absent slots are listed too, so a generator that starts filling one
// of them fails the test until the table follows.
struct object_case {
    int slot, w, h;   // w 0: absent
};
// The button faces are 41 pixels wide while their rectangles start 40 apart, so the last column of
// a face lies on the first column of the button to its right. The test of the dimmed faces depends
// on this overlap.
const object_case object_cases[] = {
    {0, 0, 0},    {1, 0, 0},    {2, 0, 0},    {3, 640, 480}, {4, 640, 480}, {5, 15, 16},
    {6, 0, 0},    {7, 15, 16},  {8, 0, 0},    {9, 41, 30},   {10, 41, 30},  {11, 41, 30},
    {12, 41, 30}, {13, 41, 30}, {14, 41, 30}, {15, 41, 30},  {16, 41, 30},  {17, 41, 30},
    {18, 41, 30}, {19, 17, 17}, {20, 17, 17}, {21, 0, 0},    {22, 0, 0},    {23, 0, 0},
    {24, 0, 0},   {25, 0, 0},   {26, 0, 0},   {27, 0, 0},    {28, 0, 0},    {29, 0, 0},
    {30, 15, 14},
};

// Each test runs once per colour depth, which is the parameter, and starts from a newly generated
// skin. A test may therefore change skin_data or tmp_sprite, provided that no entry is left
// pointing at a bitmap the test has destroyed.
class DefaultSkin : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        // The depth comes first: makecol and new bitmaps follow the current depth, and the tests
        // expect both to match the parameter.
        use_skin_test_depth(GetParam());
        // The runtime tree, where the reader's own font lies.
        snprintf(exe_path, sizeof exe_path, "%s", PAGINOR_APP_DIR "/");
        // Needs exe_path set just above, since the labels are drawn with the font found there.
        generate_default_skin();
    }
    void TearDown() override { end_skin_test_depth(); }

    // Reads the entry as it is, without the check for an absent object that skin_bitmap makes. Use
    // it only for slots that the generator fills.
    static BITMAP *object(int slot) { return (BITMAP *)skin_data[slot].dat; }
};

// Compares packed pixels, so wanted and drawn colours are rounded alike at 16 bits. There, close
// shades can fall together: 189 and 190 give the same pixel, and only the 32-bit run tells the end
// of the left ramp from the bar's body.
TEST_P(DefaultSkin, PixelsFollowTheDrawingSteps)
{
    for (const pixel_case &c : pixel_cases) {
        BITMAP *bmp = object(c.slot);
        // Fatal, because getpixel would read through a null bitmap.
        ASSERT_NE(bmp, nullptr) << c.what;
        int got = getpixel(bmp, c.x, c.y);
        // The message shows the channels unpacked from the pixel, which at 16 bits may differ a
        // little from the table: a red of 190 is kept in 5 bits and comes back as 189.
        EXPECT_EQ(got, makecol(c.want.r, c.want.g, c.want.b))
            << c.what << ": slot " << c.slot << " (" << c.x << ", " << c.y << ") is "
            << getr(got) << "," << getg(got) << "," << getb(got);
    }
}

TEST_P(DefaultSkin, SlotsHoldTheCreatedObjectsAndTheRestIsAbsent)
{
    // An absent slot is checked in two ways, by the size that marks it and by the null that
    // skin_bitmap gives for it. The continue keeps such slots away from the bitmap checks below.
    for (const object_case &c : object_cases) {
        if (c.w == 0) {
            EXPECT_EQ(skin_data[c.slot].size, ABSENT_OBJECT_SIZE) << "slot " << c.slot;
            EXPECT_EQ(skin_bitmap(c.slot), nullptr) << "slot " << c.slot;
            continue;
        }
        // A generated bitmap carries size 1, which sets it apart from ABSENT_OBJECT_SIZE.
        EXPECT_EQ(skin_data[c.slot].size, 1) << "slot " << c.slot;
        BITMAP *bmp = skin_bitmap(c.slot);
        ASSERT_NE(bmp, nullptr) << "slot " << c.slot;
        EXPECT_EQ(bmp->w, c.w) << "slot " << c.slot;
        EXPECT_EQ(bmp->h, c.h) << "slot " << c.slot;
        EXPECT_EQ(bitmap_color_depth(bmp), GetParam()) << "slot " << c.slot;
    }
    // The array has one entry more than there are slots. As in an Allegro datafile, the DAT_END
    // entry stops code that walks the objects without knowing their number.
    EXPECT_EQ(skin_data[SKIN_SLOTS].type, DAT_END);
    // The icons are made in this 25 x 25 scratch bitmap, and
    // IconRampFollowsOnlyTheChannelsGivenAsMinusOne reads its result from there.
    ASSERT_NE(tmp_sprite, nullptr);
    EXPECT_EQ(tmp_sprite->w, 25);
    EXPECT_EQ(tmp_sprite->h, 25);
}

// The labels are the reader's own font's text (anti-aliased) in white over
// a black copy one pixel down and right, whole on their faces: the pixels
// the font inks fully on its own are white on the face, those only its
// shadow inks fully are black, and the letters take more than two shades.
// In Polish the setup button's label is the catalogue's word.
static void expect_labels(const char *const words[3])
{
    // In the same order as words: entry i holds the two faces that must show words[i].
    static const struct { int hover, pressed; } slots[] = {
        {SKIN_MENU_HOVER, SKIN_MENU_PRESSED},
        {SKIN_SETUP_HOVER, SKIN_SETUP_PRESSED},
        {SKIN_HELP_HOVER, SKIN_HELP_PRESSED},
    };
    // Comes before the bitmaps are created, since a failed ASSERT returns at once and would leak
    // them. It leaves only this function; the calling test goes on.
    ASSERT_TRUE(ui_font_loaded());
    // Two references of a face's size, so the same x and y mean the same pixel in all three: ref
    // takes the letters alone and shade the shadow alone.
    BITMAP *ref = create_bitmap(41, 30), *shade = create_bitmap(41, 30);
    const int white = makecol(255, 255, 255), black = makecol(0, 0, 0);
    for (int i = 0; i < 3; i++) {
        const char *label = words[i];
        SCOPED_TRACE(label);
        // 39 is the face's 41 columns less one frame column on each side.
        EXPECT_LE(text_length(ui_font(), label), 39) << "the label does not fit its face";
        // White text on black makes the green channel of a reference pixel its ink coverage, from
        // 0 for none to 255 for full. The thresholds below rely on that.
        clear_to_color(ref, black);
        clear_to_color(shade, black);
        // The centre at column 20 and the top at row 8 must match where the generator puts the
        // label. The shadow is the same text moved by one pixel each way, to 21 and 9. The -1
        // leaves the background unpainted.
        textout_centre_ex(ref, ui_font(), label, 20, 8, white, -1);
        textout_centre_ex(shade, ui_font(), label, 21, 9, white, -1);
        for (int slot : {slots[i].hover, slots[i].pressed}) {
            BITMAP *face = (BITMAP *)skin_data[slot].dat;
            int text_pixels = 0, shadow_pixels = 0;
            // Collects the distinct colours wherever the letters or the shadow leave ink; the rest
            // of the face is left out, since its icon ramp would add shades of its own.
            std::set<int> shades;
            for (int y = 0; y < 30; y++)
                for (int x = 0; x < 41; x++) {
                    int got = getpixel(face, x, y), r = getpixel(ref, x, y), sh = getpixel(shade, x, y);
                    if (r != black || sh != black)
                        shades.insert(got);
                    // The letters blend over their shadow or the face: at
                    // least as light as on black alone.
                    if (getg(r) >= 160) {
                        text_pixels++;
                        // White ink of coverage c over anything gives at least c, so a reference
                        // of 200 asks for 192 or more on the face. The 8 leaves room for rounding.
                        EXPECT_GE(getg(got), getg(r) - 8) << " at " << x << "," << y;
                    } else if (r == black && getg(sh) >= 160) {
                        shadow_pixels++;
                        // Reached only where the letters leave no ink at all. Black ink of
                        // coverage c lets at most 255 - c of the face through, so a shadow of 200
                        // allows up to 63, with 8 of that for rounding.
                        EXPECT_LE(getg(got), 255 - getg(sh) + 8) << " shadow at " << x << "," << y;
                    }
                }
            // These minimums keep the loop from passing with nothing compared, as it would if the
            // references came out empty.
            EXPECT_GT(text_pixels, 8);
            EXPECT_GT(shadow_pixels, 3);
            // Text with hard edges would give just white and black here; at least four shades are
            // asked for.
            EXPECT_GT(shades.size(), 3u) << "the label is not anti-aliased";
        }
    }
    destroy_bitmap(ref);
    destroy_bitmap(shade);
}

TEST_P(DefaultSkin, LabelsAreTheReadersFontWhiteOverABlackShadow)
{
    // The order is that of the slots table in expect_labels: menu, setup, help.
    static const char *const english[3] = {"menu", "sets", "help"};
    expect_labels(english);
    // The back and forward faces carry no label: where "menu" would stand in
    // white, the left face shows its icon's ramp or cut-outs, not white.
    BITMAP *ref = create_bitmap(41, 30);
    // Zero is black at both depths, so only the letters drawn next can be white in the reference.
    clear_to_color(ref, 0);
    textout_centre_ex(ref, ui_font(), "menu", 20, 8, makecol(255, 255, 255), -1);
    // Counts pixels that are white both in the reference text and on the face. The columns
    // searched, 8 to 32, are those of the icon, which keeps the light frame columns at the sides
    // out of the count.
    int white = 0;
    for (int y = 0; y < 30; y++)
        for (int x = 8; x < 33; x++)
            if (getpixel(ref, x, y) == makecol(255, 255, 255) &&
                getpixel(object(SKIN_LEFT_HOVER), x, y) == makecol(255, 255, 255))
                white++;
    EXPECT_EQ(white, 0);
    destroy_bitmap(ref);
}

TEST_P(DefaultSkin, LabelsSpeakTheUsersLanguage)
{
    // The catalogues of the runtime tree, Polish asked for.
    setlocale(LC_ALL, "C.UTF-8");
    bindtextdomain("paginor", PAGINOR_APP_DIR "/locale");
    bind_textdomain_codeset("paginor", "UTF-8");
    // gettext heeds LANGUAGE only while the locale is not plain "C", which is why the locale is
    // set first.
    setenv("LANGUAGE", "pl", 1);
    // Naming the domain again also makes gettext drop translations it has already looked up, so
    // the change of LANGUAGE takes effect.
    textdomain("paginor");
    // SetUp has already drawn the labels, before Polish was asked for, so the skin is made again.
    generate_default_skin();
    // Only the middle word differs from the English set, so it alone shows that the catalogue was
    // used.
    static const char *const polish[3] = {"menu", "ustaw", "help"};
    expect_labels(polish);
    // The environment belongs to the whole process, and tests that run later expect the English
    // words. The second textdomain call discards the Polish lookups once more. The locale and the
    // catalogue folder stay as set.
    unsetenv("LANGUAGE");
    textdomain("paginor");
}

TEST_P(DefaultSkin, LayoutFontsAndColours)
{
    // Corners in the order x1, y1, x2, y2. A rectangle of four zeros stands for a button that this
    // skin does not have.
    static const struct { const area_rect *a; area_rect want; const char *name; } areas[] = {
        {&text_area, {8, 40, 624, 472}, "text"},     {&up_area, {625, 31, 640, 46}, "up"},
        {&down_area, {625, 464, 640, 480}, "down"},  {&left_area, {220, 0, 260, 30}, "left"},
        {&menu_area, {260, 0, 300, 30}, "menu"},     {&setup_area, {300, 0, 340, 30}, "setup"},
        {&help_area, {340, 0, 380, 30}, "help"},     {&right_area, {380, 0, 420, 30}, "right"},
        {&exit_area, {620, 0, 637, 17}, "exit"},     {&music_area, {0, 0, 0, 0}, "music"},
        {&save_area, {0, 0, 0, 0}, "save"},
    };
    for (const auto &c : areas) {
        EXPECT_EQ(c.a->x1, c.want.x1) << c.name;
        EXPECT_EQ(c.a->y1, c.want.y1) << c.name;
        EXPECT_EQ(c.a->x2, c.want.x2) << c.name;
        EXPECT_EQ(c.a->y2, c.want.y2) << c.name;
    }
    // What the start-up derives from them.
    EXPECT_EQ(text_area.x2 - text_area.x1, 616);
    // Height of the page: 472 - 40 = 432.
    EXPECT_EQ(text_area.y2 - text_area.y1, 432);
    // Fatal, as the height checks below use both fonts.
    ASSERT_NE(default_font, nullptr);
    ASSERT_NE(pre_font, nullptr);
    EXPECT_EQ(alfont_text_height(default_font), 15);
    EXPECT_EQ(alfont_text_height(pre_font), 12);
    EXPECT_STREQ(default_font_name, "TIMES.TTF");
    EXPECT_EQ(default_font_size, 15);
    EXPECT_STREQ(pre_font_name, "DOSAPP.FON");
    EXPECT_EQ(pre_font_size, 12);

    // The colours are stored packed for the current depth, hence makecol on the wanted side. A
    // background of -1 means that text is drawn without one.
    EXPECT_EQ(default_font_color, makecol(0, 0, 0));
    EXPECT_EQ(link_font_color, makecol(0, 0, 255));
    EXPECT_EQ(active_font_color, default_font_color);
    EXPECT_EQ(default_font_bgcolor, -1);
    EXPECT_EQ(active_font_bgcolor, -1);
    EXPECT_EQ(col_bk, makecol(255, 255, 255));
    EXPECT_EQ(col_light, makecol(255, 255, 255));
    EXPECT_EQ(col_dark, makecol(0, 0, 0));
    EXPECT_EQ(col_body, makecol(190, 190, 190));
    EXPECT_EQ(col_txt_body, makecol(50, 50, 50));
    EXPECT_EQ(col_bar, makecol(220, 220, 220));
    // Both text systems were left transparent: switching them returns -1.
    EXPECT_EQ(alfont_text_mode(-1), -1);
    EXPECT_EQ(swap_builtin_text_mode(-1), -1);
}

TEST_P(DefaultSkin, IconRampFollowsOnlyTheChannelsGivenAsMinusOne)
{
    // A channel given as -1 follows the ramp and any other value stays fixed, so here red and blue
    // change from row to row while green remains 100. The result replaces whatever icon SetUp left
    // in tmp_sprite.
    generate_menu_icon(-1, 100, -1);
    for (int y = 1; y < 24; y++) {
        // The ramp climbs by 4 a row, from 120 in row 1 to 208 in row 23. Rows 0 and 24 belong to
        // the outline and are checked on their own.
        int v = 116 + 4 * y;
        EXPECT_EQ(getpixel(tmp_sprite, 12, y), makecol(v, 100, v)) << "row " << y;
        EXPECT_EQ(getpixel(tmp_sprite, 0, y), makecol(0, 0, 0)) << "left outline, row " << y;
        EXPECT_EQ(getpixel(tmp_sprite, 24, y), makecol(0, 0, 0)) << "right outline, row " << y;
    }
    for (int x = 1; x < 24; x++) {
        EXPECT_EQ(getpixel(tmp_sprite, x, 0), makecol(0, 0, 0)) << "top outline, column " << x;
        EXPECT_EQ(getpixel(tmp_sprite, x, 24), makecol(0, 0, 0)) << "bottom outline, column " << x;
    }
    // The outline stops short of the corners, which keep the body colour, so an icon looks
    // slightly rounded on the bar.
    for (int corner : {0, 24})
        for (int row : {0, 24})
            EXPECT_EQ(getpixel(tmp_sprite, corner, row), makecol(190, 190, 190));
}

// A button that cannot act is drawn as the panel under it darkened, only
// within its hover face's shape and off its neighbours' rectangles; a
// picture of the skin of the hover face's size in the button's slot (25
// back, 26 forward, 27 music off) is its own face instead, one of another
// size is left alone.
TEST_P(DefaultSkin, DimmedFacesDarkenThePanelOrAreTheSkinsOwn)
{
    // Start at values that no button has, so the checks show that the call really wrote the
    // position.
    int x = -1, y = -1;
    BITMAP *face = skin_dimmed_face(SKIN_LEFT_DISABLED, SKIN_LEFT_HOVER, &left_area, &x, &y);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(x, left_area.x1);
    EXPECT_EQ(y, left_area.y1);
    BITMAP *hover = skin_bitmap(SKIN_LEFT_HOVER);
    EXPECT_EQ(face->w, hover->w);
    EXPECT_EQ(face->h, hover->h);
    int darker = 0, kept = 0;
    for (int j = 0; j < face->h; j++)
        for (int i = 0; i < face->w; i++) {
            // The overlay covers the whole screen, so the face's position plus (i, j) is a place
            // on it. Where it is transparent the background shows through, and that is the colour
            // to be darkened.
            int under = getpixel(object(SKIN_OVERLAY), x + i, y + j);
            if (under == bitmap_mask_color(object(SKIN_OVERLAY)))
                under = getpixel(object(SKIN_BACKGROUND), x + i, y + j);
            int c = getpixel(face, i, j);
            // The left face is 41 wide and starts at 220, so its column 40 falls on 260, where the
            // menu button begins. That column must stay as it was although the hover face has
            // pixels there.
            bool neighbour = x + i >= menu_area.x1;   // the menu button's rectangle starts there
            bool shaped = getpixel(hover, i, j) != bitmap_mask_color(hover);
            if (shaped && !neighbour) {
                // Darkening keeps two fifths of each channel: the body's 190 becomes 76. The
                // tolerance of 8 covers rounding at 16 bits.
                EXPECT_NEAR(getr(c), getr(under) * 2 / 5, 8) << i << "," << j;
                // Adds one for each pixel that got darker. Black cannot, so it counts as well.
                darker += getr(c) + getg(c) + getb(c) < getr(under) + getg(under) + getb(under) || under == 0;
            } else {
                EXPECT_EQ(c, under) << "darkened outside the button at " << i << "," << j;
                kept++;
            }
        }
    // More than half of the face has to be darkened: above 615 of its 1230 pixels.
    EXPECT_GT(darker, face->w * face->h / 2);
    EXPECT_GT(kept, 0) << "the neighbour's column was darkened too";
    // Made once: the same face again.
    int x2, y2;
    // The same pointer comes back, so the dimmed face is kept by the skin code and a caller must
    // not destroy it.
    EXPECT_EQ(skin_dimmed_face(SKIN_LEFT_DISABLED, SKIN_LEFT_HOVER, &left_area, &x2, &y2), face);

    // The skin's own picture, when it is as large as the hover face.
    BITMAP *own = create_bitmap(hover->w, hover->h), *odd = create_bitmap(hover->w + 3, hover->h);
    clear_to_color(own, makecol(10, 200, 10));
    clear_to_color(odd, makecol(200, 10, 10));
    // Copies of the whole entries, put back at the end. Otherwise skin_data would still point at
    // own and odd after they are destroyed, when TearDown runs.
    DATAFILE saved_left = skin_data[SKIN_LEFT_DISABLED], saved_right = skin_data[SKIN_RIGHT_DISABLED];
    skin_data[SKIN_RIGHT_DISABLED].dat = own;
    skin_data[SKIN_RIGHT_DISABLED].type = DAT_BITMAP;
    // The size has to change along with dat and type, since it is what marks a slot as absent.
    skin_data[SKIN_RIGHT_DISABLED].size = 1;
    skin_data[SKIN_LEFT_DISABLED].dat = odd;
    skin_data[SKIN_LEFT_DISABLED].type = DAT_BITMAP;
    skin_data[SKIN_LEFT_DISABLED].size = 1;
    // The skin's picture is handed out itself, not a copy, and the position is still filled in
    // from the button's rectangle.
    EXPECT_EQ(skin_dimmed_face(SKIN_RIGHT_DISABLED, SKIN_RIGHT_HOVER, &right_area, &x, &y), own);
    EXPECT_EQ(x, right_area.x1);
    EXPECT_EQ(skin_dimmed_face(SKIN_LEFT_DISABLED, SKIN_LEFT_HOVER, &left_area, &x, &y), face)
        << "a picture of another size was taken for the button's face";
    // A button without a rectangle on the screen (the built-in skin's music)
    // has no face.
    EXPECT_EQ(skin_dimmed_face(SKIN_MUSIC_OFF, SKIN_MUSIC_HOVER, &music_area, &x, &y), nullptr);
    // Restored before the bitmaps are destroyed, so no entry points at freed memory.
    skin_data[SKIN_LEFT_DISABLED] = saved_left;
    skin_data[SKIN_RIGHT_DISABLED] = saved_right;
    destroy_bitmap(own);
    destroy_bitmap(odd);
}

INSTANTIATE_TEST_SUITE_P(Depths, DefaultSkin, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int> &i) {
                             // Gives the names bpp16 and bpp32; GoogleTest accepts only letters,
                             // digits and underscores here, and the names must differ.
                             return "bpp" + std::to_string(i.param);
                         });

} // namespace
