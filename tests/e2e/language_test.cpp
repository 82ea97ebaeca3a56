// tests/e2e/language_test.cpp - the reader's words in the user's language,
// chosen from the environment as every GNU program chooses: Polish with its
// letters for pl, English for C, en and any language without a catalogue.
#include <X11/keysym.h>

#include "session.h"

namespace {

// A language setting and what the help window and the box of a missing
// issue then say.
struct language_case {
    const char *name;
    std::vector<std::string> env;
    bool polish;
};

const std::string locales = "LOCPATH=" PAGINOR_TEST_LOCALES;

class Language : public ReaderTest, public ::testing::WithParamInterface<language_case> {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        prepare();
        remove_skin();   // no intro picture to wait through
    }
    const char *pick(const char *english, const char *polish) const
    {
        return GetParam().polish ? polish : english;
    }
};

TEST_P(Language, TheHelpWindowSpeaksTheUsersLanguage)
{
    std::string zin = tree.root + "nav.zin";
    ASSERT_TRUE(build_issue(zin, navigation_issue()));
    ASSERT_TRUE(start_reader(&reader, &tree, &xs, { zin }, GetParam().env));
    move_pointer(&xs, 600, 300);
    ASSERT_TRUE(wait_marker(builtin_skin, index_marker)) << reader_stderr(&reader);
    sync_pointer(600, 300);
    key_tap(&xs, XK_F1);
    const char *heading = pick("-PANEL BUTTONS-", "-PRZYCISKI NA PANELU-");
    // The window is drawn piece by piece onto the screen: wait for its
    // last line too, so that the screen read back holds the whole page.
    const char *last_key = pick("page up, page down", "page up, page down");
    const char *last_text = pick("a screen up, a screen down", "ekran w górę, ekran w dół");
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        int x, y;
        return help_page_shown(img, heading, &x, &y) && help_line_at(img, x, y, 15, last_key, last_text);
    })) << "no help window in " << GetParam().name;
    int tx, ty;
    ASSERT_TRUE(help_page_shown(&shot, heading, &tx, &ty));
    EXPECT_TRUE(centred_kit_text_at(&shot, 320, ty - 32 + 8, pick("HELP", "POMOC"), rgb{ 0, 0, 0 }, rgb{ 255, 255, 255 }));
    // The line of the history arrows: in Polish with its ł and ó, drawn as
    // the text kit draws those letters (not the word without its marks).
    EXPECT_TRUE(help_line_at(&shot, tx, ty, 2, pick("left, right", "lewo, prawo"),
                             pick("article history (back/forward)", "historia artykułów (wstecz/dalej)")));
    EXPECT_FALSE(help_line_at(&shot, tx, ty, 2, "lewo, prawo", "historia artykulow (wstecz/dalej)"));
    EXPECT_TRUE(help_line_at(&shot, tx, ty, 1, pick("up, down", "góra, dół"), pick("scroll the text", "przewijanie tekstu")));
    EXPECT_TRUE(help_line_at(&shot, tx, ty, 15, last_key, last_text));
    key_tap(&xs, XK_Escape);
    EXPECT_TRUE(wait_marker(builtin_skin, index_marker));
    EXPECT_EQ(quit_with_esc(), 0);
}

// A missing issue: the box says why in the user's language, and so does
// the line on standard error.
TEST_P(Language, TheBoxOfAMissingIssueSaysWhy)
{
    std::string zin = tree.root + "not-there.zin";
    ASSERT_TRUE(start_reader(&reader, &tree, &xs, { zin }, GetParam().env));
    EXPECT_TRUE(take_message_box(pick("Cannot open the issue: no such file.", "Błąd pliku zin: nie ma takiego pliku.")))
        << reader_stderr(&reader);
    ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
    EXPECT_EQ(reader_exit_code(&reader), 1);
    EXPECT_EQ(reader_stderr(&reader), "Paginor: " + zin + ": " + pick("no such file", "nie ma takiego pliku") + "\n");
    EXPECT_TRUE(recorded_messages(&tree).empty());
}

// The command line in the user's language: --help's usage and options, the
// one line of an unknown option and of a file name past the first; the
// options themselves stay as they are typed.
TEST_P(Language, TheCommandLineSpeaksTheUsersLanguage)
{
    ASSERT_TRUE(start_reader(&reader, &tree, &xs, { "--help" }, GetParam().env));
    ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
    EXPECT_EQ(reader_exit_code(&reader), 0);
    std::string out = reader_stdout(&reader);
    std::string head = pick("Usage: Paginor name.zin\nOr just click on name.zin icon\n\nOptions (before or after the name):\n",
                            "Użycie: Paginor nazwa.zin\nAlbo po prostu kliknij ikonę pliku nazwa.zin\n\n"
                            "Opcje (przed nazwą albo po niej):\n");
    EXPECT_EQ(out.substr(0, head.size()), head) << out;
    EXPECT_NE(out.find(pick("  --help            this text\n", "  --help            ten tekst\n")), std::string::npos) << out;
    EXPECT_NE(out.find(pick("  --scale N         the page scaled by at most N (1 to 16)\n",
                            "  --scale N         strona powiększona najwyżej N razy (od 1 do 16)\n")),
              std::string::npos) << out;
    for (const char *opt : { "-s ", "--window", "--fullscreen", "--article NAME", "--article-log F", "--version", "--  " })
        EXPECT_NE(out.find(opt), std::string::npos) << opt;
    EXPECT_EQ(reader_stderr(&reader), "");

    reader = reader_proc();
    reader.pid = -1;
    ASSERT_TRUE(start_reader(&reader, &tree, &xs, { "--bogus" }, GetParam().env));
    ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
    EXPECT_EQ(reader_exit_code(&reader), 2);
    EXPECT_EQ(reader_stderr(&reader),
              pick("Paginor: unknown option (a file of that name: paginor -- NAME): --bogus (paginor --help lists the options)\n",
                   "Paginor: nieznana opcja (plik o tej nazwie: paginor -- NAZWA): --bogus (paginor --help wypisuje opcje)\n"));
    EXPECT_EQ(reader_stdout(&reader), "");
}

INSTANTIATE_TEST_SUITE_P(Languages, Language,
                         ::testing::Values(language_case{ "pl_PL", { "LANG=pl_PL.UTF-8", locales }, true },
                                           language_case{ "LANGUAGE_pl", { "LANG=C.UTF-8", "LANGUAGE=pl" }, true },
                                           language_case{ "LC_MESSAGES_pl", { "LANG=en_US.UTF-8", "LC_MESSAGES=pl_PL.UTF-8", locales }, true },
                                           language_case{ "en_US", { "LANG=en_US.UTF-8", locales }, false },
                                           language_case{ "C", { "LANG=C" }, false },
                                           language_case{ "LC_ALL_C_over_pl", { "LANG=pl_PL.UTF-8", "LC_ALL=C", locales }, false },
                                           language_case{ "de_DE_no_catalogue", { "LANG=C.UTF-8", "LANGUAGE=de" }, false }),
                         [](const ::testing::TestParamInfo<language_case> &info) { return std::string(info.param.name); });

}  // namespace
