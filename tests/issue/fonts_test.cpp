// Tests of the reader's fonts: the built system font folder and ascii font,
// font look-up by name, the style table and the ways loading ends the program.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <sys/resource.h>
#include <string>
#include <vector>

#include <allegro.h>
#include <alfont.h>
#include "issue/fonts.h"
#include "common/config.h"
#include "common/screen.h"

static const char APP[] = PAGINOR_APP_DIR;
static const char LIBERATION[] = "/usr/share/fonts/truetype/liberation/";

class FontsEnv : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0); }
};
static ::testing::Environment *const fonts_env = ::testing::AddGlobalTestEnvironment(new FontsEnv);

// A scratch runtime tree: <dir>/SYSTEM/fonts and <dir>/FONTS.
struct scratch_tree {
    std::string dir;
};

static int run(const std::string &cmd)
{
    return system(cmd.c_str());
}

static scratch_tree make_tree(void)
{
    char tmpl[] = "/tmp/fonts_test_XXXXXX";
    scratch_tree t;
    t.dir = mkdtemp(tmpl) ? tmpl : "";
    run("mkdir -p " + t.dir + "/SYSTEM/fonts " + t.dir + "/FONTS");
    return t;
}

static void link_font(const scratch_tree &t, const std::string &target, const std::string &name)
{
    ASSERT_EQ(run("ln -s '" + target + "' '" + t.dir + "/SYSTEM/fonts/" + name + "'"), 0);
}

// Links every file of the built system font folder into `t`, but `except`.
static void copy_system_folder(const scratch_tree &t, const char *except)
{
    std::string cmd = std::string("cd ") + APP + "/SYSTEM/fonts && for f in *; do [ \"$f\" = '" + except +
                      "' ] || ln -s \"$(readlink -f \"$f\")\" '" + t.dir + "/SYSTEM/fonts/'\"$f\"; done";
    ASSERT_EQ(run(cmd), 0);
}

// The message box is a line on standard output without a display; death
// tests read standard error, so the child sends one into the other.
#define EXPECT_FONT_ERROR_EXIT(statement)                                                                 \
    EXPECT_EXIT(                                                                                          \
        {                                                                                                 \
            dup2(2, 1);                                                                                   \
            statement;                                                                                    \
        },                                                                                                \
        ::testing::ExitedWithCode(1), "Font not found\\.")

class Fonts : public ::testing::Test {
  protected:
    void SetUp() override
    {
        set_uformat(U_UTF8);
        set_color_depth(32);
        reset_fonts();
        ASSERT_EQ(alfont_init(), ALFONT_OK);
        use_tree(APP);
    }
    void TearDown() override
    {
        if (dos_font_data)
            unload_datafile(dos_font_data);
        reset_fonts();
        alfont_exit();
        set_uformat(U_UTF8);
        for (auto &d : scratch)
            run("rm -rf '" + d + "'");
    }
    // exe_path and sys_path_str as the reader has them for a tree at `dir`.
    void use_tree(const std::string &dir)
    {
        snprintf(exe_path, sizeof exe_path, "%s/", dir.c_str());
        snprintf(sys_path_str, sizeof sys_path_str, "%s/SYSTEM", dir.c_str());
    }
    scratch_tree new_tree(void)
    {
        scratch_tree t = make_tree();
        scratch.push_back(t.dir);
        return t;
    }
    std::vector<std::string> scratch;
};

// The length of `text` in the Debian font `file` at `size`, loaded directly.
static int direct_length(const char *file, int size, const char *text)
{
    std::string path = std::string(LIBERATION) + file;
    ALFONT_FONT *f = alfont_load_font(path.c_str());
    if (!f)
        return -1;
    alfont_set_font_size(f, 0, size);
    int len = alfont_text_length(f, text);
    alfont_destroy_font(f);
    return len;
}

// The style a CLASS value names: its upper-case form against the stored names,
// records 0 to 29 in order.
static int style_of_class(const char *value)
{
    char up[64];
    size_t i;
    for (i = 0; value[i] && i + 1 < sizeof up; i++)
        up[i] = value[i] >= 'a' && value[i] <= 'z' ? value[i] - 32 : value[i];
    up[i] = 0;
    for (int s = 0; s < font_styles_nr; s++)
        if (strcmp(font_styles[s].name, up) == 0)
            return s;
    return -1;
}

TEST_F(Fonts, StylesLoadInTableOrderWithUpperCaseNames)
{
    load_font_styles();
    ASSERT_EQ(font_styles_nr, FONT_STYLES_SIZE);
    ASSERT_NE(dos_font, nullptr);
    struct { const char *cls; int index; } classes[] = {
        { "times20b", 16 }, { "TIMES20B", 16 }, { "Times20B", 16 }, { "arial14", 0 }, { "ImPaCt25", 11 },
        { "cour25i", 29 }, { "times20", 15 }, { "arial14 ", -1 }, { "times20bb", -1 },
    };
    for (auto &c : classes)
        EXPECT_EQ(style_of_class(c.cls), c.index) << c.cls;
    // Each record: its own handle, the size of its name, measured as its
    // Debian stand-in measures.
    struct { const char *family; const char *regular, *bold, *italic; } families[] = {
        { "ARIAL", "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf" },
        { "TIMES", "LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf", "LiberationSerif-Italic.ttf" },
        { "COUR", "LiberationMono-Regular.ttf", "LiberationMono-Bold.ttf", "LiberationMono-Italic.ttf" },
        { "IMPACT", "LiberationSansNarrow-Bold.ttf", NULL, NULL },
    };
    const char *sample = "Zazolc gesla jazn, AVOW 1997";
    for (int s = 0; s < FONT_STYLES_SIZE; s++) {
        const font_style *st = &font_styles[s];
        for (int t = 0; t < s; t++)
            EXPECT_NE(st->font, font_styles[t].font) << s << " shares its handle with " << t;
        int size = atoi(st->name + strcspn(st->name, "0123456789"));
        EXPECT_EQ(alfont_text_height(st->font), size) << st->name;
        char last = st->name[strlen(st->name) - 1];
        for (auto &fam : families)
            if (strncmp(st->name, fam.family, strlen(fam.family)) == 0) {
                const char *file = last == 'B' ? fam.bold : last == 'I' ? fam.italic : fam.regular;
                ASSERT_NE(file, nullptr) << st->name;
                EXPECT_EQ(alfont_text_length(st->font, sample), direct_length(file, size, sample)) << st->name;
            }
    }
}

TEST_F(Fonts, EveryFileTheReaderAsksForIsInTheBuiltSystemFolder)
{
    // The 30 styles' files, the skins' default font names and the preformatted font.
    const char *names[] = { "arial.ttf", "arialbd.ttf", "ariali.ttf", "impact.ttf", "times.ttf", "timesbd.ttf",
                            "timesi.ttf", "cour.ttf", "courbd.ttf", "couri.ttf", "Arial.ttf", "TIMES.TTF",
                            "DOSAPP.FON" };
    for (const char *n : names) {
        std::string path = std::string(APP) + "/SYSTEM/fonts/" + n;
        EXPECT_EQ(access(path.c_str(), R_OK), 0) << path;   // the exact name, not a case match
        ALFONT_FONT *f = alfont_load_font(path.c_str());
        EXPECT_NE(f, nullptr) << path;
        alfont_destroy_font(f);
    }
}

TEST_F(Fonts, PreformattedFontIsTwelvePixelsAndDrawsPolishLetters)
{
    load_font(&pre_font, "DOSAPP.FON", 12);
    ASSERT_NE(pre_font, nullptr);
    EXPECT_EQ(alfont_text_height(pre_font), 12);
    // Fixed width: every character, Polish ones too, is as wide as "M".
    int m = alfont_text_length(pre_font, "M");
    EXPECT_GT(m, 0);
    const char *letters[] = { "i", "W", "\xc4\x85", "\xc4\x99", "\xc5\x82", "\xc5\xbc", "\xc5\x9a", "\xc4\x86" };
    for (const char *l : letters)
        EXPECT_EQ(alfont_text_length(pre_font, l), m) << l;
    // "ł" and "l" are different glyphs.
    BITMAP *a = create_bitmap(20, 20), *b = create_bitmap(20, 20);
    clear_to_color(a, 0);
    clear_to_color(b, 0);
    alfont_textout(a, pre_font, "\xc5\x82", 0, 0, makecol(255, 255, 255));
    alfont_textout(b, pre_font, "l", 0, 0, makecol(255, 255, 255));
    int differ = 0, ink = 0;
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) {
            differ += getpixel(a, x, y) != getpixel(b, x, y);
            ink += getpixel(a, x, y) != 0;
        }
    EXPECT_GT(ink, 3);
    EXPECT_GT(differ, 0);
    destroy_bitmap(a);
    destroy_bitmap(b);
}

TEST_F(Fonts, LoadFontTakesTheExactNameFirstThenAnyCase)
{
    scratch_tree t = new_tree();
    link_font(t, std::string(LIBERATION) + "LiberationSans-Regular.ttf", "arial.ttf");
    link_font(t, std::string(LIBERATION) + "LiberationSerif-Regular.ttf", "ARIAL.TTF");
    link_font(t, std::string(LIBERATION) + "LiberationMono-Bold.ttf", "CourBd.TTF");
    use_tree(t.dir);
    const char *sample = "Wszystko w porzadku";
    struct { const char *asked, *expect_file, *expect_path_tail; } cases[] = {
        { "arial.ttf", "LiberationSans-Regular.ttf", "/SYSTEM/fonts/arial.ttf" },
        { "ARIAL.TTF", "LiberationSerif-Regular.ttf", "/SYSTEM/fonts/ARIAL.TTF" },
        { "courbd.ttf", "LiberationMono-Bold.ttf", "/SYSTEM/fonts/CourBd.TTF" },
        { "COURBD.ttf", "LiberationMono-Bold.ttf", "/SYSTEM/fonts/CourBd.TTF" },
    };
    for (auto &c : cases) {
        ALFONT_FONT *f = NULL;
        load_font(&f, c.asked, 20);
        ASSERT_NE(f, nullptr) << c.asked;
        EXPECT_EQ(alfont_text_height(f), 20);
        EXPECT_EQ(alfont_text_length(f, sample), direct_length(c.expect_file, 20, sample)) << c.asked;
        EXPECT_EQ(std::string(font_path), t.dir + c.expect_path_tail) << c.asked;
        alfont_destroy_font(f);
    }
}

TEST_F(Fonts, StyleNamesAreUpperCasedAndCut)
{
    struct { const char *given, *stored; } cases[] = {
        { "arial14", "ARIAL14" },
        { "Mixed-Case_9", "MIXED-CASE_9" },
        { "abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRS" },   // 19 characters and the zero
        { "\xc5\xbc\xc3\xb3\xc5\x82w", "\xc5\xbc\xc3\xb3\xc5\x82W" },   // bytes beyond a-z stay as they are
    };
    for (auto &c : cases)
        create_font_style(c.given, "arial.ttf", 14);
    ASSERT_EQ(font_styles_nr, 4);
    for (int i = 0; i < 4; i++)
        EXPECT_STREQ(font_styles[i].name, cases[i].stored);
}

TEST_F(Fonts, StyleTableNeverGrowsPastItsRecords)
{
    for (int i = 0; i < FONT_STYLES_SIZE + 3; i++)
        create_font_style("arial14", "arial.ttf", 14);
    EXPECT_EQ(font_styles_nr, FONT_STYLES_SIZE);
}

// The ascii font: one DOS glyph of 8x16 for each byte 32..255, in CP437 order.
class DosFont : public Fonts {
  protected:
    // Pixels of byte `c`'s glyph, row by row.
    void glyph_of(int c, bool ink[16][8])
    {
        BITMAP *b = create_bitmap(8, 16);
        clear_to_color(b, 0);
        char s[2] = { (char)c, 0 };
        set_uformat(U_ASCII);
        textout_ex(b, dos_font, s, 0, 0, makecol(255, 255, 255), -1);
        set_uformat(U_UTF8);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 8; x++)
                ink[y][x] = getpixel(b, x, y) != 0;
        destroy_bitmap(b);
    }
    int count(bool ink[16][8])
    {
        int n = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 8; x++)
                n += ink[y][x];
        return n;
    }
};

TEST_F(DosFont, HasAnEightBySixteenGlyphForEveryByteFrom32)
{
    load_font_styles();
    ASSERT_NE(dos_font, nullptr);
    EXPECT_EQ(text_height(dos_font), 16);
    set_uformat(U_ASCII);
    for (int c = 32; c < 256; c++) {
        char s[2] = { (char)c, 0 };
        EXPECT_EQ(text_length(dos_font, s), 8) << c;
    }
    set_uformat(U_UTF8);
    for (int c = 33; c < 255; c++) {   // 32 and 255 are the two blanks of the code page
        bool ink[16][8];
        glyph_of(c, ink);
        EXPECT_GT(count(ink), 0) << "byte " << c;
    }
}

TEST_F(DosFont, DrawsTheCodePage437Glyphs)
{
    load_font_styles();
    ASSERT_NE(dos_font, nullptr);
    bool ink[16][8];

    // 0xB0 light shade: a quarter of the cell, no two neighbouring pixels set.
    glyph_of(0xB0, ink);
    EXPECT_GE(count(ink), 24);
    EXPECT_LE(count(ink), 40);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 8; x++)
            if (ink[y][x]) {
                EXPECT_FALSE(x + 1 < 8 && ink[y][x + 1]) << x << "," << y;
                EXPECT_FALSE(y + 1 < 16 && ink[y + 1][x]) << x << "," << y;
            }
    // 0xB1 medium shade: half of the cell.
    glyph_of(0xB1, ink);
    EXPECT_GE(count(ink), 56);
    EXPECT_LE(count(ink), 72);
    // 0xDB full block.
    glyph_of(0xDB, ink);
    EXPECT_EQ(count(ink), 128);
    // 0xC4 horizontal line: whole rows only. 0xB3 vertical line: the same
    // pixels in every row.
    glyph_of(0xC4, ink);
    int full_rows = 0;
    for (int y = 0; y < 16; y++) {
        int n = 0;
        for (int x = 0; x < 8; x++)
            n += ink[y][x];
        EXPECT_TRUE(n == 0 || n == 8) << "row " << y;
        full_rows += n == 8;
    }
    EXPECT_GE(full_rows, 1);
    glyph_of(0xB3, ink);
    EXPECT_GT(count(ink), 0);
    for (int y = 1; y < 16; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(ink[y][x], ink[0][x]) << x << "," << y;
    // 0xDF upper half block and 0xDC lower half block: whole rows that
    // together fill the cell once, the upper ones on top.
    bool upper[16][8], lower[16][8];
    glyph_of(0xDF, upper);
    glyph_of(0xDC, lower);
    ASSERT_TRUE(upper[0][0]);
    int split = 0;
    while (split < 16 && upper[split][0])
        split++;
    EXPECT_GE(split, 6);
    EXPECT_LE(split, 10);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 8; x++) {
            EXPECT_EQ(upper[y][x], y < split) << x << "," << y;
            EXPECT_EQ(lower[y][x], y >= split) << x << "," << y;
        }
}

TEST_F(Fonts, MissingFontEndsTheProgramWithItsMessage)
{
    scratch_tree t = new_tree();
    use_tree(t.dir);
    ALFONT_FONT *f = NULL;
    EXPECT_FONT_ERROR_EXIT(load_font(&f, "arial.ttf", 14));
}

TEST_F(Fonts, SystemFolderWithoutOneStyleFileEndsTheProgram)
{
    scratch_tree t = new_tree();
    copy_system_folder(t, "impact.ttf");
    ASSERT_EQ(run("ln -s " + std::string(APP) + "/FONTS/dos_font.dat " + t.dir + "/FONTS/dos_font.dat"), 0);
    use_tree(t.dir);
    EXPECT_FONT_ERROR_EXIT(load_font_styles());
    // With impact.ttf back the same tree loads every style.
    link_font(t, std::string(LIBERATION) + "LiberationSansNarrow-Bold.ttf", "impact.ttf");
    load_font_styles();
    EXPECT_EQ(font_styles_nr, FONT_STYLES_SIZE);
}

TEST_F(Fonts, PackedAsciiFontLoadsToo)
{
    // Authors may pack the whole file; the font inside is the same.
    scratch_tree t = new_tree();
    copy_system_folder(t, "");
    use_tree(t.dir);
    std::string fnt = std::string(PAGINOR_BINARY_DIR) + "/data/fonts/dos_font.fnt";
    ASSERT_EQ(run("dat -a -t FONT -c2 " + t.dir + "/FONTS/dos_font.dat " + fnt + " > /dev/null"), 0);
    load_font_styles();
    ASSERT_NE(dos_font, nullptr);
    EXPECT_EQ(text_height(dos_font), 16);
}

TEST_F(Fonts, AsciiFontThatIsNoFontEndsTheProgram)
{
    // FONTS/dos_font.dat missing, not a datafile, empty, cut short, or a
    // datafile whose first object is something else.
    scratch_tree t = new_tree();
    copy_system_folder(t, "");
    use_tree(t.dir);
    std::string dat = t.dir + "/FONTS/dos_font.dat";
    std::string src = t.dir + "/FONTS/note.txt";
    ASSERT_EQ(run("echo 'not a font' > " + src), 0);
    struct { const char *what; std::string make; } cases[] = {
        { "missing", "rm -f " + dat },
        { "not a datafile", "echo 'plain text' > " + dat },
        { "empty file", ": > " + dat },
        { "real font cut short", "head -c 2000 " + std::string(APP) + "/FONTS/dos_font.dat > " + dat },
        { "data object first", "rm -f " + dat + " && dat -a -t DATA " + dat + " " + src + " > /dev/null" },
        { "bitmap first", "rm -f " + dat + " && convert -size 8x8 xc:red BMP3:" + t.dir + "/a.bmp && dat -a -t BMP -bpp 32 " +
                              dat + " " + t.dir + "/a.bmp > /dev/null" },
    };
    for (auto &c : cases) {
        ASSERT_EQ(run(c.make), 0) << c.what;
        EXPECT_FONT_ERROR_EXIT(load_font_styles()) << c.what;
    }
}

TEST_F(Fonts, FontPathIsTheSystemPathsFontsFolder)
{
    // "c:/windows" is a relative path here: a folder "c:" in the working one.
    scratch_tree t = new_tree();
    ASSERT_EQ(run("mkdir -p '" + t.dir + "/c:/windows/fonts' && ln -s " + LIBERATION + "LiberationSans-Bold.ttf '" +
                  t.dir + "/c:/windows/fonts/arialbd.ttf'"),
              0);
    char cwd[PATH_SIZE];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(t.dir.c_str()), 0);
    snprintf(sys_path_str, sizeof sys_path_str, "c:/windows");
    ALFONT_FONT *f = NULL;
    load_font(&f, "arialbd.ttf", 14);
    EXPECT_STREQ(font_path, "c:/windows/fonts/arialbd.ttf");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(alfont_text_length(f, "Bold"), direct_length("LiberationSans-Bold.ttf", 14, "Bold"));
    ASSERT_EQ(chdir(cwd), 0);
}

// The check of the setup window: the first font the reader would not find
// under a system path, by the same rules as load_font (exact name, then any
// case); NULL when every one is there.
TEST_F(Fonts, MissingFontFileNamesTheFirstFontNotThere)
{
    scratch_tree full = new_tree();
    copy_system_folder(full, "");
    scratch_tree no_impact = new_tree();
    copy_system_folder(no_impact, "impact.ttf");
    scratch_tree no_pre = new_tree();
    copy_system_folder(no_pre, "DOSAPP.FON");
    scratch_tree empty = new_tree();
    // Every name in upper case: found ignoring case.
    scratch_tree upper = new_tree();
    ASSERT_EQ(run("cd " + std::string(APP) + "/SYSTEM/fonts && for f in *; do ln -sf \"$(readlink -f \"$f\")\" '" +
                  upper.dir + "/SYSTEM/fonts/'\"$(echo \"$f\" | tr a-z A-Z)\"; done"),
              0);
    struct {
        std::string system;
        const char *missing;
    } cases[] = {
        { full.dir + "/SYSTEM", NULL },
        { upper.dir + "/SYSTEM", NULL },
        { no_impact.dir + "/SYSTEM", "impact.ttf" },
        { no_pre.dir + "/SYSTEM", "DOSAPP.FON" },
        { empty.dir + "/SYSTEM", "DOSAPP.FON" },
        { empty.dir + "/nothing/here", "DOSAPP.FON" },
        { "/", "DOSAPP.FON" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.system);
        const char *m = missing_font_file(c.system.c_str());
        if (c.missing)
            EXPECT_STREQ(m, c.missing);
        else
            EXPECT_EQ(m, nullptr) << m;
    }
}

// A font that is not there: the message box, and on standard error the file
// and that "paginor -s" sets the folder.
TEST_F(Fonts, AMissingFontNamesTheFileAndTheSetupSwitch)
{
    scratch_tree t = new_tree();
    copy_system_folder(t, "impact.ttf");
    use_tree(t.dir);
    ASSERT_EQ(run("cp '" + std::string(APP) + "/FONTS/dos_font.dat' '" + t.dir + "/FONTS/'"), 0);
    std::string want = "font not found: " + t.dir + "/SYSTEM/fonts/impact.ttf .*paginor -s";
    EXPECT_EXIT(load_font_styles(), ::testing::ExitedWithCode(1), want);
    ASSERT_EQ(run("rm '" + t.dir + "/FONTS/dos_font.dat'"), 0);
    EXPECT_EXIT(load_font_styles(), ::testing::ExitedWithCode(1), "font not found: " + t.dir + "/FONTS/dos_font.dat");
}

// The address space in use now, in bytes (the first figure of statm).
static long long address_space_in_use(void)
{
    long long pages = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (f) {
        if (fscanf(f, "%lld", &pages) != 1)
            pages = 0;
        fclose(f);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

// A font file that is there but cannot be brought into memory is said to be
// out of memory, not missing: "paginor -s" would send the user the wrong way.
// An empty file or one that holds no font is still a font not found.
TEST_F(Fonts, AFontThatDoesNotFitInMemoryIsOutOfMemoryNotMissing)
{
    scratch_tree t = new_tree();
    copy_system_folder(t, "arial.ttf");
    use_tree(t.dir);
    std::string font = std::string(LIBERATION) + "LiberationSans-Regular.ttf";
    ASSERT_EQ(run("cp '" + font + "' '" + t.dir + "/SYSTEM/fonts/arial.ttf'"), 0);
    // The built folder's other spelling would be found in its place.
    ASSERT_EQ(run("rm -f '" + t.dir + "/SYSTEM/fonts/Arial.ttf'"), 0);
    ALFONT_FONT *f = NULL;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            // Room for small allocations, none for the font's 400 KB: the
            // address space capped, the heap's free room taken but 32 KB.
            std::vector<void *> small;
            small.reserve(1 << 16);
            struct rlimit r;
            r.rlim_cur = r.rlim_max = address_space_in_use() + (1 << 20);
            setrlimit(RLIMIT_AS, &r);
            while (malloc(64 << 10))
                ;
            while (small.size() < small.capacity())
                if (void *p = malloc(1 << 10))
                    small.push_back(p);
                else
                    break;
            for (size_t i = 0; i < 32 && i < small.size(); i++)
                free(small[small.size() - 1 - i]);
            load_font(&f, "arial.ttf", 14);
        },
        ::testing::ExitedWithCode(1),
        "out of memory loading the font " + t.dir + "/SYSTEM/fonts/arial.ttf\n(.|\n)*Out of memory\\.");

    for (const char *bytes : { "", "no font here\n" }) {
        SCOPED_TRACE(std::string("arial.ttf holding \"") + bytes + "\"");
        FILE *w = fopen((t.dir + "/SYSTEM/fonts/arial.ttf").c_str(), "w");
        ASSERT_NE(w, nullptr);
        fputs(bytes, w);
        fclose(w);
        EXPECT_FONT_ERROR_EXIT(load_font(&f, "arial.ttf", 14));
    }
}
