// tests/library/library_test.cpp - the library index over real issues made
// with mkzin: words found without their diacritics in several issues, what a
// user's words cannot do to the query, issues added, changed, removed and
// damaged, a damaged or foreign database set aside and rebuilt, the update
// on its own thread beside searches and a second updater.
#include <gtest/gtest.h>
#include <allegro.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include "library/library.h"

namespace {

const std::string mkzin = std::string(PAGINOR_BINARY_DIR) + "/tools/mkzin/mkzin";

int run(const std::string &cmd)
{
    return system((cmd + " >/dev/null 2>&1").c_str());
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct library_fixture : ::testing::Test {
    std::string root, shelf, db;

    static void SetUpTestSuite()
    {
        install_allegro(SYSTEM_NONE, &errno, atexit);
    }
    void SetUp() override
    {
        char tmpl[] = "/tmp/paginor-library-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        shelf = root + "/shelf";
        db = root + "/index/library.db";
        ASSERT_EQ(mkdir(shelf.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/index").c_str(), 0755), 0);
        library_set_database(db);
    }
    void TearDown() override
    {
        library_wait();
        library_set_database("");
        run("rm -rf " + root);
    }
    // An issue made by mkzin from UTF-8 pages: `pages` are name, body pairs;
    // the first is index.htm.
    void make_issue(const std::string &zin, const std::vector<std::pair<std::string, std::string>> &pages,
                    bool utf8 = true)
    {
        static int n;
        std::string src = root + "/src" + std::to_string(n++);
        ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
        write_file(src + "/zin.cfg", "ident = \"shelf\"\n");
        for (const auto &p : pages)
            write_file(src + "/" + p.first, utf8 ? "<HTML><HEAD><META CHARSET=\"UTF-8\"></HEAD><BODY>" + p.second +
                                                       "</BODY></HTML>\n"
                                                 : p.second);
        std::string dir = zin.substr(0, zin.rfind('/'));
        run("mkdir -p " + dir);
        ASSERT_EQ(run(mkzin + " -o " + zin + " " + src), 0) << zin;
    }
    std::vector<library_hit> search(const char *words)
    {
        std::vector<library_hit> hits;
        EXPECT_GE(library_search(shelf, words, 100, &hits), 0) << words;
        return hits;
    }
    std::vector<std::string> hit_issues(const char *words)
    {
        std::vector<std::string> out;
        for (const library_hit &h : search(words))
            out.push_back(h.issue.substr(h.issue.rfind('/') + 1) + ":" + h.article);
        return out;
    }
    void make_three()
    {
        make_issue(shelf + "/a.zin", { { "index.htm", "Pierwszy numer<BR>Tu rośnie źdźbło trawy.<BR>"
                                                      "<A HREF=\"b.htm\">dalej</A>" },
                                       { "b.htm", "Drugi artykuł: ŻÓŁW i kot." } });
        make_issue(shelf + "/sub/c.zin", { { "index.htm", "Numer trzeci<BR>Zażółć gęślą jaźń, żółwie!" } });
        make_issue(shelf + "/d.zin", { { "index.htm", "Bez niczego<BR>Zwykły tekst." } });
    }
};

TEST_F(library_fixture, WordsWithoutDiacriticsFoundInEveryIssueWithTitleArticleAndLine)
{
    make_three();
    ASSERT_EQ(library_update(shelf), 3);
    EXPECT_EQ(hit_issues("zolw"), (std::vector<std::string>{ "a.zin:b.htm", "c.zin:index.htm" }));
    EXPECT_EQ(hit_issues("ŻÓŁW"), hit_issues("zolw"));
    EXPECT_EQ(hit_issues("zdzblo trawy"), (std::vector<std::string>{ "a.zin:index.htm" }));
    EXPECT_EQ(hit_issues("zdzblo kot"), (std::vector<std::string>{}));   // every word in the article
    std::vector<library_hit> h = search("gesla");
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].issue, shelf + "/sub/c.zin");
    EXPECT_EQ(h[0].first, "Numer trzeci");
    EXPECT_EQ(h[0].context, "Zażółć gęślą jaźń, żółwie!");

    std::vector<library_issue> issues = library_issues(shelf);
    ASSERT_EQ(issues.size(), 3u);
    EXPECT_EQ(issues[0].title, "Pierwszy numer");
    EXPECT_EQ(issues[1].title, "Bez niczego");
    EXPECT_EQ(issues[2].title, "Numer trzeci");
    EXPECT_EQ(issues[2].reason, "");
    // A search of another folder sees none of them.
    std::vector<library_hit> other;
    EXPECT_EQ(library_search(shelf + "/sub", "numer", 100, &other), 1);
}

// Titles, first lines and the lines around hits have the real letters of the
// article's code page (each of the four Polish ones, UTF-8 in any script),
// while the words are found without case and diacritics, Cyrillic and Greek
// ones too.
TEST_F(library_fixture, TitlesAndLinesShowTheRealLettersOfEveryCodePage)
{
    static const struct { const char *charset; std::string title, line; } pages[] = {
        { "MAZOVIA", "Szeroka ok\x92" "adka", "Zwyk\x92y \xa7\xa2\x92" },
        { "LATIN2", "Szeroka ok\x88" "adka", "Zwyk\x88y \xbe\xa2\x88" },
        { "WINDOWS-1250", "Szeroka ok\xb3" "adka", "Zwyk\xb3y \xbf\xf3\xb3" },
        { "ISO-8859-2", "Szeroka ok\xb3" "adka", "Zwyk\xb3y \xbf\xf3\xb3" },
    };
    for (const auto &p : pages)
        make_issue(shelf + "/" + p.charset + ".zin",
                   { { "index.htm", std::string("<HTML><HEAD><META CHARSET=\"") + p.charset + "\"></HEAD><BODY>" +
                                        p.title + "<BR>" + p.line + "w</BODY></HTML>\n" } },
                   false);
    make_issue(shelf + "/ru.zin", { { "index.htm", "Журнал «Ёжик»<BR>Второй номер и Ελληνικά γράμματα." } });
    ASSERT_EQ(library_update(shelf), 5);
    std::vector<library_issue> issues = library_issues(shelf);
    ASSERT_EQ(issues.size(), 5u);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(issues[i].title, "Szeroka okładka") << issues[i].path;
    EXPECT_EQ(issues[4].title, "Журнал «Ёжик»");
    std::vector<library_hit> h = search("ZOLW");
    ASSERT_EQ(h.size(), 4u);
    for (const library_hit &x : h) {
        EXPECT_EQ(x.first, "Szeroka okładka") << x.issue;
        EXPECT_EQ(x.context, "Zwykły żółw") << x.issue;
    }
    struct { const char *words; const char *context; } scripts[] = {
        { "ёжик", "Журнал «Ёжик»" }, { "ЕЖИК", "Журнал «Ёжик»" }, { "номер", "Второй номер и Ελληνικά γράμματα." },
        { "ελληνικα", "Второй номер и Ελληνικά γράμματα." }, { "ΓΡΆΜΜ", "Второй номер и Ελληνικά γράμματα." },
    };
    for (const auto &c : scripts) {
        h = search(c.words);
        ASSERT_EQ(h.size(), 1u) << c.words;
        EXPECT_EQ(h[0].issue, shelf + "/ru.zin");
        EXPECT_EQ(h[0].first, "Журнал «Ёжик»");
        EXPECT_EQ(h[0].context, c.context) << c.words;
    }
    EXPECT_TRUE(search("журналы").empty());
    // A long line: a window of it round the hit, cut between characters.
    std::string line;
    for (int i = 0; i < 30; i++)
        line += "ёж" + std::to_string(i) + " ";
    make_issue(shelf + "/long.zin", { { "index.htm", "Długi<BR>" + line + "żółwik " + line } });
    ASSERT_EQ(library_update(shelf), 1);
    h = search("zolwik");
    ASSERT_EQ(h.size(), 1u);
    const std::string &c = h[0].context;
    EXPECT_EQ(c.substr(0, 3), "...") << c;
    EXPECT_EQ(c.substr(c.size() - 3), "...") << c;
    EXPECT_NE(c.find("żółwik"), std::string::npos) << c;
    size_t chars = 0;
    for (unsigned char b : c)
        chars += (b & 0xC0) != 0x80;
    EXPECT_EQ(chars, 106u) << c;
    // A third of the room before the hit.
    size_t before = 0;
    for (size_t i = 3; i < c.find("żółwik"); i++)
        before += ((unsigned char)c[i] & 0xC0) != 0x80;
    EXPECT_EQ(before, 33u) << c;
    EXPECT_TRUE(search("жу рнал").empty());
}

// A database of the older layout (the shown text without the letters beyond
// Latin) is no damage: it is emptied and filled anew in place, silently,
// and then shows the real letters.
TEST_F(library_fixture, AnIndexOfTheOlderLayoutIsBuiltAnewInPlace)
{
    make_three();
    make_issue(shelf + "/ru.zin", { { "index.htm", "Журнал<BR>Текст." } });
    ASSERT_EQ(library_update(shelf), 4);
    for (int version : { 1, 3 }) {
        ASSERT_EQ(run("sqlite3 " + db + " \"UPDATE issues SET title = 'old'; PRAGMA user_version=" +
                      std::to_string(version) + "\""), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(library_update(shelf), 4) << version;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << version;
        EXPECT_NE(access((db + ".damaged").c_str(), F_OK), 0) << version;
        std::vector<library_issue> issues = library_issues(shelf);
        ASSERT_EQ(issues.size(), 4u);
        EXPECT_EQ(issues[2].title, "Журнал");
        EXPECT_EQ(search("текст").size(), 1u);
        EXPECT_EQ(search("zolw").size(), 2u);
        EXPECT_EQ(library_update(shelf), 0);
    }
}

// How far an issue was read: the share of its text (the articles in the
// issue's order, each weighed by its text) before the last place, with the
// part of the last article a reader kept for that place.
TEST_F(library_fixture, HowFarAnIssueWasReadIsTheShareOfItsTextBeforeTheLastPlace)
{
    make_issue(shelf + "/a.zin", { { "index.htm", std::string(10, 'i') }, { "z.htm", std::string(30, 'z') } });
    std::string a = shelf + "/a.zin";
    // No index yet: a reader keeps nothing and makes no database.
    library_keep_progress(a, "z.htm", -100, 0.5);
    EXPECT_NE(access(db.c_str(), F_OK), 0);
    ASSERT_EQ(library_update(shelf), 1);
    struct { const char *article; int y; double within; double share; } kept[] = {
        { nullptr, 0, 0, 0 },          // nothing kept: the text before each article
        { "z.htm", -100, 0.5, 0.625 }, // a quarter before it, half of its three quarters
        { "Z.HTM", -100, 0.5, 0.625 },
        { "z.htm", -300, 7, 1.0 },     // beyond its end: the whole
        { "index.htm", -20, 0.5, 0.125 },
    };
    for (const auto &k : kept) {
        if (k.article) {
            library_keep_progress(a, k.article, k.y, k.within);
            EXPECT_DOUBLE_EQ(library_progress(a, k.article, k.y), k.share) << k.article << " " << k.y;
        }
        // Another place than the one kept: the text before its article.
        EXPECT_DOUBLE_EQ(library_progress(a, "z.htm", -1), 0.25) << (k.article ? k.article : "");
        EXPECT_DOUBLE_EQ(library_progress(a, "index.htm", -1), 0.0);
    }
    EXPECT_EQ(library_progress(a, "none.htm", 0), -1);
    EXPECT_EQ(library_progress(shelf + "/b.zin", "index.htm", 0), -1);
    // A new reading of the issue (another file) forgets the share kept.
    library_keep_progress(a, "z.htm", -100, 0.5);
    make_issue(a, { { "index.htm", std::string(30, 'i') }, { "z.htm", std::string(10, 'z') } });
    ASSERT_EQ(library_update(shelf), 1);
    EXPECT_DOUBLE_EQ(library_progress(a, "z.htm", -100), 0.75);
}

TEST_F(library_fixture, UsersWordsNeverChangeTheQuery)
{
    make_three();
    ASSERT_EQ(library_update(shelf), 3);
    struct { const char *words; size_t hits; } cases[] = {
        { "kot OR zazolc", 0 },         // OR is a word to look for, not an operator
        { "\"kot\"", 1 },
        { "kot\" OR \"zazolc", 0 },
        { "NEAR(kot zolw)", 0 },      // "near" is a word too, and b.htm lacks it
        { "body:kot", 0 },            // "body" is no word of b.htm; no column filter
        { "*", 0 }, { "\"", 0 }, { "(", 0 }, { "-kot", 1 }, { "^kot", 1 }, { "", 0 },
        { "'; DROP TABLE issues; --", 0 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(search(c.words).size(), c.hits) << c.words;
    EXPECT_EQ(library_issues(shelf).size(), 3u);
}

TEST_F(library_fixture, AddedChangedRemovedAndDamagedIssuesFollowTheFolder)
{
    make_three();
    ASSERT_EQ(library_update(shelf), 3);
    EXPECT_EQ(library_update(shelf), 0);   // nothing new: nothing read
    // The same bytes with a new time are not read again.
    ASSERT_EQ(run("touch -d '2001-01-01' " + shelf + "/d.zin"), 0);
    EXPECT_EQ(library_update(shelf), 0);

    make_issue(shelf + "/sub/deeper/e.zin", { { "index.htm", "Piąty<BR>Jeszcze jeden żółw." } });
    EXPECT_EQ(library_update(shelf), 1);
    EXPECT_EQ(hit_issues("zolw").size(), 3u);

    // Changed: other words under the same name.
    make_issue(shelf + "/d.zin", { { "index.htm", "Bez niczego<BR>Teraz też z żółwiem." } });
    EXPECT_EQ(library_update(shelf), 1);
    EXPECT_EQ(hit_issues("zolwiem"), (std::vector<std::string>{ "d.zin:index.htm" }));
    EXPECT_EQ(hit_issues("zwykly"), (std::vector<std::string>{}));

    ASSERT_EQ(unlink((shelf + "/a.zin").c_str()), 0);
    EXPECT_EQ(library_update(shelf), 0);
    EXPECT_EQ(hit_issues("zolw"), (std::vector<std::string>{ "d.zin:index.htm", "c.zin:index.htm", "e.zin:index.htm" }));
    EXPECT_EQ(hit_issues("trawy"), (std::vector<std::string>{}));

    // An issue that does not open is on the shelf with its reason.
    write_file(shelf + "/broken.zin", "not a zine at all");
    EXPECT_EQ(library_update(shelf), 1);
    std::vector<library_issue> issues = library_issues(shelf);
    ASSERT_EQ(issues.size(), 4u);
    EXPECT_EQ(issues[0].path, shelf + "/broken.zin");
    EXPECT_EQ(issues[0].reason, "not a bzip2 file");
}

TEST_F(library_fixture, DamagedOrForeignDatabaseIsSetAsideAndRebuiltWithOneLine)
{
    make_three();
    ASSERT_EQ(library_update(shelf), 3);
    std::string good = read_file(db);
    ASSERT_GT(good.size(), 4096u);
    struct { const char *name; std::string bytes; } cases[] = {
        { "header overwritten", std::string(100, '\x55') + good.substr(100) },
        { "pages overwritten", good.substr(0, 4096) + std::string(good.size() - 4096, '\x7f') },
        { "cut short", good.substr(0, 1500) },
        { "not a database", "hello, this is a text file\n" },
    };
    for (const auto &c : cases) {
        unlink((db + "-wal").c_str());
        unlink((db + "-shm").c_str());
        write_file(db, c.bytes);
        testing::internal::CaptureStderr();
        EXPECT_EQ(library_update(shelf), 3) << c.name;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
        EXPECT_NE(err.find("set aside"), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(read_file(db + ".damaged"), c.bytes) << c.name;
        EXPECT_EQ(hit_issues("zolw").size(), 2u) << c.name;
    }
    // Another program's database is not ours to write in: set aside too.
    unlink(db.c_str());
    unlink((db + "-wal").c_str());
    unlink((db + "-shm").c_str());
    ASSERT_EQ(run("sqlite3 " + db + " 'CREATE TABLE issues(x); INSERT INTO issues VALUES(1)'"), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(library_update(shelf), 3);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("set aside"), std::string::npos);
    EXPECT_EQ(hit_issues("trawy").size(), 1u);
}

TEST_F(library_fixture, BackgroundUpdateBesideSearchesAndASecondUpdater)
{
    for (int i = 0; i < 12; i++)
        make_issue(shelf + "/n" + std::to_string(i / 10) + std::to_string(i % 10) + ".zin",
                   { { "index.htm", "Numer " + std::to_string(i) + "<BR>Słowo żółw w numerze." } });
    library_start_update(shelf);
    // Searches while the update writes, and a second updater (another reader
    // of the same database) at the same time.
    std::thread other([&] { EXPECT_GE(library_update(shelf), 0); });
    size_t seen = 0;
    while (library_update_running()) {
        std::vector<library_hit> hits;
        ASSERT_GE(library_search(shelf, "zolw", 100, &hits), 0);
        EXPECT_GE(hits.size(), seen);   // issues only come, never go
        seen = hits.size();
        usleep(1000);
    }
    library_wait();
    other.join();
    EXPECT_FALSE(library_update_running());
    EXPECT_EQ(search("zolw").size(), 12u);   // each issue once
    EXPECT_EQ(library_issues(shelf).size(), 12u);
}

}  // namespace
