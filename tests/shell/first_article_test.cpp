// Tests of the first article compiled while the issue unpacks
// (first_article.h): with the reader's real fonts, an issue made by mkzin
// and the reader's own unpacking in its thread, the stream and links made on
// the way in are byte for byte those compile_text makes from the loaded
// issue; an article that asks for pictures, or another first article, is
// compiled as ever; a damaged issue is still refused, with no crash.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <string>
#include <vector>
#include "../text/compile_fixture.h"
#include "../issue/issue_fixtures.h"
#include "issue/datacheck.h"
#include "issue/mapload.h"
#include "issue/issue.h"
#include "shell/first_article.h"

namespace {

typedef std::vector<unsigned char> byte_vec;

struct compiled {
    std::vector<unsigned char> stream;
    std::vector<link_entry> table;
    int height;
};

compiled current(void)
{
    compiled c;
    c.stream.assign(compiled_text, compiled_text + compiled_text_count);
    c.table.assign(links, links + link_nr);
    c.height = cursor_y;
    return c;
}

bool same(const compiled &a, const compiled &b)
{
    if (a.stream != b.stream || a.height != b.height || a.table.size() != b.table.size())
        return false;
    for (size_t i = 0; i < a.table.size(); i++)
        if (memcmp(&a.table[i], &b.table[i], sizeof a.table[i]) != 0)
            return false;
    return true;
}

class FirstArticle : public ::testing::Test {
protected:
    std::string app;
    DATAFILE *saved_issue = NULL;
    char saved_exe[PATH_SIZE];
    void SetUp() override
    {
        if (!fixture_init())
            GTEST_SKIP() << "the reader's fonts are not in " << PAGINOR_APP_DIR;
        register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
        saved_issue = zin_data;
        snprintf(saved_exe, sizeof saved_exe, "%s", exe_path);
        app = make_temp_dir("first_article");
        ASSERT_FALSE(app.empty());
        ASSERT_EQ(run_quiet("mkdir -p " + shell_quote(app + "/SAVE")), 0);
        snprintf(exe_path, PATH_SIZE, "%s/", app.c_str());
        zin_data = NULL;
    }
    void TearDown() override
    {
        if (zin_data && zin_data != saved_issue)
            unload_mapped_datafile(zin_data);
        zin_data = saved_issue;
        if (saved_issue)
            snprintf(exe_path, PATH_SIZE, "%s", saved_exe);
        release_compiled_text();
        if (!app.empty())
            run_quiet("rm -rf " + shell_quote(app));
    }
    // An issue whose index is `index`, with a short article, a picture and
    // two megabytes of another article after it, made by mkzin.
    std::string make_issue(const std::string &name, const std::string &index)
    {
        std::string src = app + "/src_" + name;
        EXPECT_EQ(run_quiet("mkdir -p " + shell_quote(src)), 0);
        EXPECT_TRUE(write_text(src + "/zin.cfg", "ident = \"first\"\n"));
        EXPECT_TRUE(write_text(src + "/index.htm", index));
        EXPECT_TRUE(write_text(src + "/other.htm", "<p>Inny artykul</p>\n"));
        EXPECT_TRUE(write_picture(src + "/pic.bmp", 40, 30, 24));
        // Words of random letters, which pack little: blocks after the index.
        std::string more = "<p>";
        uint32_t x = 7;
        while (more.size() < (2u << 20)) {
            x = x * 1664525u + 1013904223u;
            more += (x >> 28) < 3 ? ' ' : (char)('a' + (x >> 24) % 26);
        }
        EXPECT_TRUE(write_text(src + "/zz_more.htm", more + "</p>\n"));
        std::string zin = app + "/" + name + ".zin";
        EXPECT_EQ(run_quiet(shell_quote(mkzin_path()) + " -o " + shell_quote(zin) + " " + shell_quote(src)), 0);
        return zin;
    }
    // The reader's way: unpacking in its thread, `first` expected on the way in.
    int unpack_expecting(const std::string &zin, const char *first)
    {
        snprintf(zin_file_name, PATH_SIZE, "%s", zin.c_str());
        links_level_nr = links_level_history_nr = 0;
        start_unpacking_issue();
        // The fixture's fonts are in place already.
        first_article_expect(first, [] { return 1; });
        unpack_issue();
        return first_article_take(first);
    }
};

// Some megabytes of real markup: paragraphs, font styles, colours, links,
// Polish letters, preformatted text.
std::string long_index(void)
{
    byte_vec gpl = read_whole("/usr/share/common-licenses/GPL-3");
    std::string text(gpl.begin(), gpl.end()), out = "<html><body>\n";
    for (int round = 0; out.size() < (3u << 20); round++) {
        out += "<p><font face=\"arial\" size=\"3\" color=\"#aa2233\">Runda " + std::to_string(round) +
               "</font> <a href=\"other.htm\">dalej</a> &amp; zolw &lt;\n";
        out += "<pre>  kod " + std::to_string(round) + "</pre>\n";
        for (size_t at = 0; at < text.size(); at += 700)
            out += "<p>" + text.substr(at, 700) + "</p>\n";
    }
    return out + "</body></html>\n";
}

}  // namespace

TEST_F(FirstArticle, CompiledOnTheWayInItIsWhatCompileTextMakesOfTheLoadedIssue)
{
    std::string zin = make_issue("long", long_index());
    ASSERT_EQ(unpack_expecting(zin, "index.htm"), 1) << "the index was not compiled while the issue unpacked";
    ASSERT_NE(zin_data, nullptr);
    EXPECT_EQ(issue_loaded_as_unpacked, 1);
    compiled early = current();
    EXPECT_GT(early.stream.size(), 1000000u);
    EXPECT_GT(early.table.size(), 50u);
    EXPECT_STREQ(links_level[0].name, "index.htm");
    release_compiled_text();
    compile_text("index.htm");
    EXPECT_TRUE(same(early, current())) << "the article compiled on the way in differs";
    EXPECT_EQ(walk_stream(compiled_text, compiled_text_count, compiled_text_size, link_nr), nullptr);
}

// An article that places a picture depends on the pictures, which load only
// with the issue; one that is not the first article, or a short one, is not
// compiled early. Each is then compiled as ever.
TEST_F(FirstArticle, AnArticleWithAPictureOrAnotherArticleIsCompiledAsEver)
{
    std::string with_picture = long_index();
    with_picture.insert(with_picture.size() / 2, "<img src=\"pic.bmp\">");
    std::string zin = make_issue("picture", with_picture);
    EXPECT_EQ(unpack_expecting(zin, "index.htm"), 0);
    ASSERT_NE(zin_data, nullptr);
    unload_mapped_datafile(zin_data);
    zin_data = NULL;
    zin = make_issue("other", long_index());
    EXPECT_EQ(unpack_expecting(zin, "missing.htm"), 0);
    ASSERT_NE(zin_data, nullptr);
    unload_mapped_datafile(zin_data);
    zin_data = NULL;
    // A short first article compiles in a moment after the unpacking.
    zin = make_issue("short", long_index().substr(0, FIRST_ARTICLE_EARLY_BYTES / 2) + "</p>");
    EXPECT_EQ(unpack_expecting(zin, "index.htm"), 0);
    ASSERT_NE(zin_data, nullptr);
    unload_mapped_datafile(zin_data);
    zin_data = NULL;
    zin = make_issue("other2", long_index());
    EXPECT_EQ(unpack_expecting(zin, "other.htm"), 0);
    ASSERT_NE(zin_data, nullptr);
    compile_text("index.htm");
    EXPECT_GT(compiled_text_count, 1000000);
}

// A block of the stream damaged after the index: the index compiles on the
// way in, then the issue is refused with its message, exit code 1, never a
// crash; the compilation stops or ends before the issue's mapping goes.
TEST_F(FirstArticle, ADamagedIssueIsRefusedWhileItsFirstArticleCompiles)
{
    std::string zin = make_issue("damaged", long_index());
    byte_vec bytes = read_whole(zin);
    ASSERT_GT(bytes.size(), 1000000u);
    for (size_t at : {bytes.size() / 2, bytes.size() - 2000}) {
        SCOPED_TRACE("byte " + std::to_string(at));
        byte_vec damaged = bytes;
        damaged[at] ^= 0x21;
        std::string bad = app + "/bad.zin";
        ASSERT_TRUE(write_file(bad, damaged.data(), damaged.size()));
        std::string log = app + "/log.txt";
        fflush(NULL);
        pid_t pid = fork();
        if (pid == 0) {
            if (!freopen(log.c_str(), "w", stdout))
                _exit(99);
            dup2(fileno(stdout), 2);
            int early = unpack_expecting(bad, "index.htm");
            (void)early;
            _exit(zin_data ? 0 : 98);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        byte_vec said = read_whole(log);
        std::string text(said.begin(), said.end());
        EXPECT_NE(text.find("Cannot open the issue: "), std::string::npos) << text;
        EXPECT_EQ(text.find("ThreadSanitizer"), std::string::npos) << text;
    }
}
