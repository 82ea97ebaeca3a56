// tests/e2e/install_test.cpp - the real reader started where a user might
// put it or run it: without a display, from folders with letters beyond
// ASCII, "#" or spaces in their names, from a folder path too long for its
// buffers, and with a system path whose fonts are not there.
#include <sys/stat.h>
#include <unistd.h>

#include "session.h"
#include "common/uifont.h"

static const std::vector<std::string> only_cfg = { "zin.cfg" };

// No display to open: a line on standard error and exit code 1, for an
// issue and for the setup switch alike, never a crash.
TEST_F(ReaderTest, WithoutADisplayEndsWithAMessageAndOne)
{
    ASSERT_TRUE(make_app_tree(&tree, 1));
    std::string zin = tree.root + "nav.zin";
    ASSERT_TRUE(build_issue(zin, navigation_issue()));
    for (std::vector<std::string> args : { std::vector<std::string>{ zin }, std::vector<std::string>{ "-s" } }) {
        SCOPED_TRACE(args[0]);
        ASSERT_TRUE(start_reader(&reader, &tree, NULL, args));
        ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
        EXPECT_EQ(reader_signal(&reader), 0);
        EXPECT_EQ(reader_exit_code(&reader), 1);
        EXPECT_NE(reader_stderr(&reader).find("cannot start the graphics library"), std::string::npos)
            << reader_stderr(&reader);
        EXPECT_EQ(save_files(&tree), only_cfg);
    }
}

// Moves the runtime tree into the folder `name` inside it (nested names with
// "/" make several levels) and points the configuration at its SYSTEM folder
// there. The tree's own removal takes the new folder with it.
static int move_tree_into(app_tree *t, const std::string &name)
{
    std::string inner = t->root + name + "/";
    if (run_command({ "mkdir", "-p", inner }) != 0)
        return 0;
    for (const char *entry : { "paginor", "SKINS", "DATA", "FONTS", "SYSTEM", "SAVE" })
        if (rename((t->root + entry).c_str(), (inner + entry).c_str()) != 0)
            return 0;
    t->save = inner + "SAVE/";
    std::string old_root = t->root;
    t->root = inner;
    int ok = write_file(t->save + "zin.cfg", zin_cfg_bytes(inner + "SYSTEM"));
    // The stand-in for xmessage and its log stay where they were.
    t->root = old_root;
    return ok;
}

struct folder_case {
    const char *label;
    std::string name;     // the folder the reader lives in, inside the tree
};

class InstallFolder : public ReaderTest, public ::testing::WithParamInterface<folder_case> {};

// The reader finds its skin, fonts and SAVE folder and opens the issue: the
// shipped skin's intro, then the index; Esc ends it cleanly with nothing
// left in SAVE.
TEST_P(InstallFolder, ReaderOpensTheIssueWithItsOwnSkin)
{
    prepare();
    ASSERT_TRUE(move_tree_into(&tree, GetParam().name));
    std::string inner = tree.root + GetParam().name + "/";
    std::string zin = inner + "nav.zin";
    ASSERT_TRUE(build_issue(zin, navigation_issue()));
    // start_reader runs the tree's root copy; this one lives deeper.
    ASSERT_TRUE(symlink((inner + "paginor").c_str(), (tree.root + "paginor").c_str()) == 0);
    ASSERT_TRUE(open_issue(zin, shipped_skin, index_marker)) << reader_stderr(&reader);
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_TRUE(recorded_messages(&tree).empty());
    app_tree inner_tree = tree;
    inner_tree.save = inner + "SAVE/";
    EXPECT_EQ(save_files(&inner_tree), only_cfg);
}

INSTANTIATE_TEST_SUITE_P(Names, InstallFolder,
                         ::testing::Values(folder_case{ "letters_beyond_ascii", "tree_z\xc4\x85" "b_\xe6\x97\xa5\xe6\x9c\xac" },
                                           folder_case{ "hash", "tree#1" },
                                           folder_case{ "hash_and_spaces", "my zines # old" },
                                           // Near the longest folder whose own files still fit.
                                           folder_case{ "long_but_fits", std::string(100, 'd') + "/" + std::string(60, 'e') }),
                         [](const ::testing::TestParamInfo<folder_case> &info) { return info.param.label; });

// A folder path too long for the reader's path buffers: the message and exit
// code 1, not a start in a parent folder.
TEST_F(ReaderTest, AFolderPathTooLongEndsWithTheMessageAndOne)
{
    prepare();
    std::string name = std::string(120, 'd') + "/" + std::string(120, 'e');
    ASSERT_TRUE(move_tree_into(&tree, name));
    std::string inner = tree.root + name + "/";
    std::string zin = inner + "nav.zin";
    ASSERT_TRUE(build_issue(zin, navigation_issue()));
    ASSERT_TRUE(symlink((inner + "paginor").c_str(), (tree.root + "paginor").c_str()) == 0);
    // A SAVE folder where the cut path would lead, to catch a start there.
    std::string cut = (inner + "paginor").substr(0, 255);
    cut = cut.substr(0, cut.rfind('/') + 1);
    mkdir((cut + "SAVE").c_str(), 0755);
    // The issue named from the tree's root, the reader's working folder: a
    // name its buffer holds.
    run({ name + "/nav.zin" });
    ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
    EXPECT_EQ(reader_signal(&reader), 0);
    EXPECT_EQ(reader_exit_code(&reader), 1);
    // No screen is open yet: the library's box, in English by default.
    EXPECT_EQ(recorded_messages(&tree), std::vector<std::string>{ "The program's folder path is too long." });
    EXPECT_NE(reader_stderr(&reader).find("folder path is too long"), std::string::npos) << reader_stderr(&reader);
    app_tree cut_tree = tree;
    cut_tree.save = cut + "SAVE/";
    EXPECT_TRUE(save_files(&cut_tree).empty()) << "the reader wrote into a parent folder";
}

// The setup window on a system path without fonts: OK shows which font is
// missing and keeps the window; OK again stores the path all the same. The
// next start then ends with the font message, and standard error names the
// file and the setup switch.
TEST_F(ReaderTest, SetupWarnsOfAPathWithoutFontsAndKeepsItOnASecondOk)
{
    prepare(24, 0);
    remove_skin();
    // The folder the setup window starts from, without its fonts.
    std::string system = tree.root + "SYSTEM";
    ASSERT_EQ(remove(system.c_str()), 0);
    ASSERT_EQ(mkdir(system.c_str(), 0755), 0);
    run({ "-s" });
    pass_sound_window();
    if (HasFatalFailure())
        return;
    auto warned = [](const rgb_image *img) {
        return kit_text_at(img, 110, 232, "No usable fonts folder: DOSAPP.FON is missing.", rgb{ 0, 0, 0 },
                           rgb{ 255, 255, 255 }) &&
               kit_text_at(img, 110, 232 + UI_LINE_H, "Press OK again to keep this path.", rgb{ 0, 0, 0 },
                           rgb{ 255, 255, 255 });
    };
    // The window has been seen to miss the first click right after the mode
    // switch; OK is clicked again while no warning came.
    int shown = 0;
    for (int tries = 0; tries < 3 && !shown; tries++) {
        point(280, 300);
        click(&xs);
        shown = wait_for_screen(&xs, &shot, warned, 3000);
    }
    ASSERT_TRUE(shown) << "no warning in the setup window";
    EXPECT_TRUE(setup_window_shown(&shot)) << "the window closed";
    EXPECT_FALSE(file_exists(tree.save + "zin.cfg")) << "the path was stored at the first OK";
    point(280, 300);
    click(&xs);
    ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
    EXPECT_EQ(reader_exit_code(&reader), 0);
    EXPECT_EQ(read_file(tree.save + "zin.cfg"), zin_cfg_bytes(system));

    std::string zin = tree.root + "nav.zin";
    ASSERT_TRUE(build_issue(zin, navigation_issue()));
    run({ zin });
    EXPECT_TRUE(take_message_box("Font not found.")) << "no box in the reader's window";
    ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
    EXPECT_EQ(reader_signal(&reader), 0);
    EXPECT_EQ(reader_exit_code(&reader), 1);
    EXPECT_TRUE(recorded_messages(&tree).empty());
    std::string err = reader_stderr(&reader);
    EXPECT_NE(err.find("font not found: " + system + "/fonts/"), std::string::npos) << err;
    EXPECT_NE(err.find("paginor -s"), std::string::npos) << err;
}
