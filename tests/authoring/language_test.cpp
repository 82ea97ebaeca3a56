// tests/authoring/language_test.cpp - mkzin's words in the user's language,
// chosen as the reader chooses them: its help, the check's findings and the
// build's summary in Polish with its letters for pl, English for C. The
// "mkzin: FILE:LINE: " prefix that scripts read keeps its shape.
#include <gtest/gtest.h>
#include <stdlib.h>
#include "authoring.h"

namespace {

struct tool_language {
    const char *name;
    const char *env;   // the language of one run of mkzin
    bool polish;
};

class ToolLanguage : public ::testing::TestWithParam<tool_language> {
protected:
    std::string dir, src;
    void SetUp() override
    {
        dir = temp_dir("tool_language_test");
        ASSERT_FALSE(dir.empty());
        src = dir + "/issue";
        ASSERT_EQ(run("mkdir -p " + quote(src)), 0);
        write_file(src + "/zin.cfg", "ident = \"words\"\n");
        write_file(src + "/index.htm", "<BODY>\nsee <A HREF=\"gone.htm\">this</A>\n</BODY>\n");
    }
    void TearDown() override { run("rm -rf " + quote(dir)); }
    const char *pick(const char *english, const char *polish) const
    {
        return GetParam().polish ? polish : english;
    }
    int mk(const std::string &args, std::string *out) const
    {
        return run(std::string("env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LOCPATH=" PAGINOR_TEST_LOCALES " ") +
                       GetParam().env + " " + mkzin + " " + args,
                   out);
    }
};

TEST_P(ToolLanguage, HelpFindingsAndSummariesSpeakTheUsersLanguage)
{
    std::string out;
    EXPECT_EQ(mk("--help", &out), 0);
    EXPECT_EQ(out.rfind(pick("Usage: mkzin import -o FOLDER", "Użycie: mkzin import -o FOLDER"), 0), 0u) << out;
    EXPECT_EQ(mk("check --help", &out), 0);
    EXPECT_NE(out.find(pick("  -q, --quiet               errors only\n", "  -q, --quiet               tylko błędy\n")),
              std::string::npos) << out;

    // The build's finding: the prefix as it is, "error" and the message
    // translated, the name from the article as it is.
    std::string zin = dir + "/words.zin";
    EXPECT_EQ(mk(quote(src) + " -o " + quote(zin), &out), 1) << out;
    EXPECT_NE(out.find("mkzin: " + src + "/index.htm:2: " +
                       pick("error: link to a missing article: GONE.HTM", "błąd: odnośnik do brakującego artykułu: GONE.HTM")),
              std::string::npos) << out;
    EXPECT_NE(out.find(GetParam().polish ? "mkzin: nie zapisano " + zin + ": 1 błąd (powyżej)\n"
                                         : "mkzin: " + zin + " not written: 1 error (above)\n"),
              std::string::npos) << out;

    // The check of a missing issue: its finding, the kinds and the summary.
    std::string missing = dir + "/not-there.zin";
    EXPECT_EQ(mk("check " + quote(missing), &out), 1) << out;
    EXPECT_NE(out.find("mkzin: " + missing + ": " + pick("error: no such file", "błąd: nie ma takiego pliku")),
              std::string::npos) << out;
    EXPECT_NE(out.find(pick("summary: 1 error, 0 notes", "podsumowanie: 1 błąd, 0 uwag")), std::string::npos) << out;

    // The check of the folder: the grouped kinds with their counts.
    EXPECT_EQ(mk("check " + quote(src), &out), 1) << out;
    EXPECT_NE(out.find(pick("ERROR link to a missing article: 1 time, first at ",
                            "BŁĄD odnośnik do brakującego artykułu: 1 raz, najpierw w ")),
              std::string::npos) << out;
    EXPECT_NE(out.find(pick("summary: 1 error, ", "podsumowanie: 1 błąd, ")), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Languages, ToolLanguage,
                         ::testing::Values(tool_language{ "LANGUAGE_pl", "LANG=C.UTF-8 LANGUAGE=pl", true },
                                           tool_language{ "pl_PL", "LANG=pl_PL.UTF-8", true },
                                           tool_language{ "C", "LANG=C LANGUAGE=pl", false },
                                           tool_language{ "en_US", "LANG=en_US.UTF-8", false }),
                         [](const ::testing::TestParamInfo<tool_language> &info) { return std::string(info.param.name); });

}  // namespace
