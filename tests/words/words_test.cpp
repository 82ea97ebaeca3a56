// tests/words/words_test.cpp - the words module: the user's locale with
// numbers kept in the C form, the Polish catalogue of the runtime tree,
// reasons translated with their details kept, letters without their marks.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include "common/words.h"

namespace {

// start_words acts once per process: each case runs in a child of its own
// (a death test that ends with 0 when every check held).
#define IN_CHILD(env_setup, body)                                                                     \
    EXPECT_EXIT(                                                                                      \
        {                                                                                             \
            env_setup;                                                                                \
            start_words();                                                                            \
            /* the runtime tree's catalogue: this program is not beside it */                         \
            bindtextdomain("paginor", PAGINOR_APP_DIR "/locale");                                     \
            body;                                                                                     \
            exit(0);                                                                                  \
        },                                                                                            \
        ::testing::ExitedWithCode(0), "")

#define CHECK(cond)                                                                                   \
    do {                                                                                              \
        if (!(cond)) {                                                                                \
            fprintf(stderr, "failed: %s\n", #cond);                                                   \
            exit(1);                                                                                  \
        }                                                                                             \
    } while (0)

static void polish_environment(void)
{
    setenv("LOCPATH", PAGINOR_TEST_LOCALES, 1);
    setenv("LANG", "pl_PL.UTF-8", 1);
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
}

TEST(Words, PolishWordsWithTheirLettersAndNumbersInTheCForm)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    IN_CHILD(polish_environment(), {
        CHECK(std::string(_("Cannot open the issue: %s.")) == "Błąd pliku zin: %s.");
        CHECK(std::string(_("Out of memory.")) == "Brak pamięci.");
        CHECK(std::string(setlocale(LC_MESSAGES, NULL)) == "pl_PL.UTF-8");
        // The decimal point of every number written stays a point.
        char number[16];
        snprintf(number, sizeof number, "%.1f", 2.5);
        CHECK(std::string(number) == "2.5");
        CHECK(std::string(setlocale(LC_NUMERIC, NULL)) == "C");
    });
}

TEST(Words, EnglishForCAndForALanguageWithoutACatalogue)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    IN_CHILD({
        setenv("LANG", "C", 1);
        setenv("LANGUAGE", "pl", 1);   // ignored in the C locale, as by every GNU program
        unsetenv("LC_ALL");
    }, { CHECK(std::string(_("Cannot open the issue: %s.")) == "Cannot open the issue: %s."); });
    IN_CHILD({
        setenv("LANG", "C.UTF-8", 1);
        setenv("LANGUAGE", "de", 1);
        unsetenv("LC_ALL");
    }, { CHECK(std::string(_("Out of memory.")) == "Out of memory."); });
}

// A reason from a table, translated whole; a reason with a detail keeps
// the detail (a file's name, the system's error text) as it is.
TEST(Words, ReasonsAreTranslatedAndTheirDetailsKept)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    IN_CHILD(polish_environment(), {
        char out[256];
        CHECK(std::string(reason_words("no such file", out, sizeof out)) == "nie ma takiego pliku");
        CHECK(std::string(reason_words("cannot be opened: Permission denied", out, sizeof out))
              == "nie można go otworzyć: Permission denied");
        CHECK(std::string(reason_words("cannot write SAVE/datazin.7.tmp: File too large", out, sizeof out))
              == "nie można zapisać SAVE/datazin.7.tmp: File too large");
        CHECK(std::string(reason_words("something else: detail", out, sizeof out)) == "something else: detail");
        // Cut to the buffer, never past it.
        char small[8];
        CHECK(std::string(reason_words("no such file", small, sizeof small)).size() < sizeof small);
    });
}

TEST(Words, LettersWithoutTheirMarksForABoxWithoutTheFont)
{
    char out[64];
    words_in_ascii("Błąd pliku zin: żółć, Łódź.", out, sizeof out);
    EXPECT_STREQ(out, "Blad pliku zin: zolc, Lodz.");
    words_in_ascii("ÀÉÎÕÜ ß € 日本", out, sizeof out);
    EXPECT_STREQ(out, "AEIOU s ? ??");
    // A character cut by the end of the text, and a buffer too small.
    words_in_ascii("ab\xC5", out, sizeof out);
    EXPECT_STREQ(out, "ab?");
    char small[4];
    words_in_ascii("Łódź", small, sizeof small);
    EXPECT_STREQ(small, "Lod");
}

}  // namespace
