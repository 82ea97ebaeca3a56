// tests/shell/paginor_test.cpp - the program's folder, SAVE/zin.cfg read and
// written, and the byte limit of the setup window's path field.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <sys/stat.h>
#include <string>
#include <gtest/gtest.h>
#include <allegro.h>
#include "shell/paginor.h"
#include "windows/colors.h"
#include "windows/help.h"
#include "windows/setup.h"

namespace {

void start_allegro(void)
{
    static int started;
    if (!started)
        started = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    ASSERT_TRUE(started);
}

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

void spill(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f != NULL);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

class ConfigTest : public ::testing::Test {
protected:
    char dir[64];
    std::string cfg;
    void SetUp() override
    {
        start_allegro();
        snprintf(dir, sizeof dir, "/tmp/paginor_cfg_XXXXXX");
        ASSERT_TRUE(mkdtemp(dir) != NULL);
        snprintf(exe_path, PATH_SIZE, "%s/", dir);
        cfg = std::string(dir) + "/SAVE/zin.cfg";
    }
    void TearDown() override
    {
        std::string cmd = std::string("rm -rf ") + dir;
        ASSERT_EQ(system(cmd.c_str()), 0);
        exe_path[0] = 0;
    }
    void make_save(void)
    {
        ASSERT_EQ(mkdir((std::string(dir) + "/SAVE").c_str(), 0755), 0);
    }
};

TEST_F(ConfigTest, WritesVersionAndTheWholePathField)
{
    make_save();
    memset(sys_path_str, 0, PATH_SIZE);
    snprintf(sys_path_str, PATH_SIZE, "/usr/share/zin");
    sys_path_str[200] = 'q';   // bytes after the terminator go along too
    ASSERT_EQ(write_config(), 1);
    std::string bytes = slurp(cfg);
    ASSERT_EQ(bytes.size(), (size_t)CFG_FILE_SIZE);
    EXPECT_EQ(bytes[0], '1');
    EXPECT_EQ(bytes.compare(1, PATH_SIZE, std::string(sys_path_str, PATH_SIZE)), 0);

    // Written over an older, longer file: the new one is 257 bytes again.
    spill(cfg, std::string(600, 'x'));
    ASSERT_EQ(write_config(), 1);
    EXPECT_EQ(slurp(cfg).size(), (size_t)CFG_FILE_SIZE);
}

TEST_F(ConfigTest, UnwritableConfigShowsAMessageAndWritesNothing)
{
    // Without a display the message is a line on standard error, with why.
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_config(), 0);
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("Paginor: Cannot save SAVE/zin.cfg. (No such file or directory)\n"), std::string::npos) << shown;
    EXPECT_EQ(slurp(cfg), "<none>");
}

TEST_F(ConfigTest, ReadsWhatTheSetupWindowWrites)
{
    make_save();
    memset(sys_path_str, 0, PATH_SIZE);
    snprintf(sys_path_str, PATH_SIZE, "/opt/system");
    ASSERT_EQ(write_config(), 1);
    memset(sys_path_str, 'z', PATH_SIZE);
    zin_cfg_ver_nr = 0;
    ASSERT_EQ(read_config(), 1);
    EXPECT_EQ(zin_cfg_ver_nr, '1');
    EXPECT_STREQ(sys_path_str, "/opt/system");
}

TEST_F(ConfigTest, ShortLongAndMissingFiles)
{
    EXPECT_EQ(read_config(), 0);
    make_save();
    struct {
        std::string bytes;
        std::string want;
        unsigned char version;
    } cases[] = {
        { "1abc", "abc", '1' },
        { "7", "", '7' },
        { "", "", 0 },
        { "1" + std::string(300, 'p'), std::string(PATH_SIZE - 1, 'p'), '1' },
    };
    for (const auto &c : cases) {
        spill(cfg, c.bytes);
        memset(sys_path_str, 'z', PATH_SIZE);
        zin_cfg_ver_nr = 0xee;
        ASSERT_EQ(read_config(), 1);
        EXPECT_EQ(zin_cfg_ver_nr, c.version) << c.bytes.size();
        EXPECT_EQ(std::string(sys_path_str), c.want) << c.bytes.size();
        // A short file leaves the rest of the field zero.
        for (size_t i = c.want.size(); i < PATH_SIZE; i++)
            ASSERT_EQ(sys_path_str[i], 0) << c.bytes.size() << " at " << i;
    }
}

TEST(ExePathTest, FolderKeepsItsSeparatorAndTheNameGoes)
{
    start_allegro();
    struct {
        const char *full, *folder, *name;
    } cases[] = {
        { "/usr/local/zin/paginor", "/usr/local/zin/", "paginor" },
        { "/paginor", "/", "paginor" },
        { "paginor", "", "paginor" },
        { "./", "./", "" },
        { "/a b/c.d/Paginor.exe", "/a b/c.d/", "Paginor.exe" },
        // Folder names are bytes: "#", UTF-8, and bytes that are no UTF-8.
        { "/z#1/z\xc4\x85" "b/\xe6\x97\xa5/paginor", "/z#1/z\xc4\x85" "b/\xe6\x97\xa5/", "paginor" },
        { "/latin\xb1\xe6/paginor", "/latin\xb1\xe6/", "paginor" },
    };
    for (const auto &c : cases) {
        memset(exe_path, 'x', PATH_SIZE);
        split_exe_path(c.full);
        EXPECT_STREQ(exe_path, c.folder) << c.full;
        EXPECT_STREQ(exe_name, c.name) << c.full;
        for (size_t i = strlen(c.folder); i < PATH_SIZE; i++)
            ASSERT_EQ(exe_path[i], 0) << c.full << " at " << i;
    }
    exe_path[0] = 0;
}

// Sends one typed character to the path field the way the dialog manager does.
void type_char(DIALOG *d, int c)
{
    if (path_field_proc(MSG_CHAR, d, c) != D_USED_CHAR)
        path_field_proc(MSG_UCHAR, d, c);
}

TEST(PathFieldTest, TextAndTerminatorStayWithinThePathBuffer)
{
    start_allegro();
    set_uformat(U_UTF8);
    BITMAP *canvas = create_bitmap(640, 480);
    ASSERT_TRUE(canvas != NULL);
    // The field redraws itself on the screen as it changes.
    BITMAP *saved_screen = screen;
    screen = canvas;
    gui_set_screen(canvas);

    struct {
        int ascii_before;     // plain characters already in the field
        int typed;            // code point typed at the end
        size_t want_bytes;    // field length in bytes afterwards
    } cases[] = {
        { 253, 0x105, 255 },  // two-byte letter fits: 253 + 2 and the terminator
        { 254, 0x105, 254 },  // would need 257 bytes: refused
        { 254, 'a', 255 },    // last plain character fits
        { 255, 'a', 255 },    // the character limit of the field
        { 252, 0x20ac, 255 }, // three-byte sign fits exactly
        { 253, 0x20ac, 253 },
    };
    for (const auto &c : cases) {
        static char field[PATH_SIZE + 8];
        memset(field, 0, sizeof field);
        memset(field, 'a', c.ascii_before);
        field[PATH_SIZE] = 'G';   // guard bytes past the buffer
        DIALOG d = { path_field_proc, 110, 200, 400, 48, 0, 15, 0, D_SELECTED,
                     PATH_SIZE - 1, 0, field, NULL, NULL };
        path_field_proc(MSG_START, &d, 0);
        d.d2 = ustrlen(field);   // cursor at the end
        type_char(&d, c.typed);
        EXPECT_EQ(strlen(field), c.want_bytes) << c.ascii_before << " + " << c.typed;
        EXPECT_EQ(field[PATH_SIZE], 'G');
        path_field_proc(MSG_END, &d, 0);
    }
    gui_set_screen(NULL);
    screen = saved_screen;
    destroy_bitmap(canvas);
}

}  // namespace
