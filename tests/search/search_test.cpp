// tests/search/search_test.cpp - finding in every article of an issue: which
// objects are articles, the hits in reading order with their place in their
// article, the cap on listed hits, the lines shown for a hit.
#include <gtest/gtest.h>
#include <allegro.h>
#include <random>
#include <string>
#include <vector>
#include "issue/issue.h"
#include "search/search.h"

namespace {

struct test_issue {
    std::vector<std::string> names, bytes;
    std::vector<int> types;
    std::vector<DATAFILE> objects;
    std::vector<DATAFILE_PROPERTY> props;

    void add(const std::string &name, const std::string &data, int type = DAT_DATA)
    {
        names.push_back(name);
        bytes.push_back(data);
        types.push_back(type);
    }
    // Points zin_data at the objects (dat names them as the files were named).
    void install(void)
    {
        size_t n = names.size();
        objects.assign(n + 1, DATAFILE());
        props.assign(2 * n, DATAFILE_PROPERTY());
        for (size_t i = 0; i < n; i++) {
            props[2 * i].dat = (char *)names[i].c_str();
            props[2 * i].type = DAT_NAME;
            props[2 * i + 1].dat = NULL;
            props[2 * i + 1].type = DAT_END;
            objects[i].type = types[i];
            objects[i].dat = (void *)bytes[i].data();
            objects[i].size = (long)bytes[i].size();
            objects[i].prop = &props[2 * i];
        }
        objects[n].type = DAT_END;
        search_release();
        zin_data = objects.data();
    }
    ~test_issue()
    {
        search_release();
        zin_data = NULL;
    }
};

TEST(Search, EveryArticleInIssueOrderAndNothingElse)
{
    test_issue is;
    is.add("a.htm", "<html><body>Kot i kot.<br>KOT</body></html>");
    is.add("zin.cfg", "ident = \"kot\"");
    is.add("B.HTML", "<body>Pies, nie kot.</body>");
    is.add("music.xm", "Extended Module: kot");
    is.add("c.txt", "<body>bez niego</body>");
    is.add("d.htm", "");   // no bytes: nothing to read
    is.install();
    EXPECT_EQ(search_issue("kot"), 4);
    ASSERT_EQ(search_articles(), 3);
    EXPECT_STREQ(search_article_name(0), "a.htm");
    EXPECT_STREQ(search_article_name(1), "B.HTML");
    EXPECT_STREQ(search_article_name(2), "c.txt");
    ASSERT_EQ(search_hits_nr, 4);
    const struct { int article; long at; int nth; } expected[] = {
        { 0, 0, 0 }, { 0, 6, 1 }, { 0, 11, 2 }, { 1, 10, 0 },
    };
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(search_hits[i].article, expected[i].article) << i;
        EXPECT_EQ(search_hits[i].at, expected[i].at) << i;
        EXPECT_EQ(search_hits[i].nth, expected[i].nth) << i;
    }
    EXPECT_EQ(search_issue("  Pies,   NIE "), 1);
    EXPECT_EQ(search_hits[0].article, 1);
    EXPECT_EQ(search_issue("kotek"), 0);
    EXPECT_EQ(search_hits_nr, 0);
    EXPECT_EQ(search_issue("   "), 0);
    // A hit never runs from one article into the next.
    EXPECT_EQ(search_issue("kot pies"), 0);
}

TEST(Search, HitsBeyondTheListAreCountedAndNoneOverlaps)
{
    test_issue is;
    std::string many = "<body>";
    for (int i = 0; i < 1500; i++)
        many += "aaa ";
    is.add("many.htm", many + "</body>");
    is.add("more.htm", "<body>aaaaaaa</body>");
    is.install();
    EXPECT_EQ(search_issue("aaa"), 1502);
    EXPECT_EQ(search_total, 1502);
    EXPECT_EQ(search_hits_nr, SEARCH_HITS_SIZE);
    EXPECT_EQ(search_hits[999].nth, 999);
    EXPECT_EQ(search_hits[999].at, 999 * 4);
    EXPECT_EQ(search_issue("aa"), 1503);   // two in "aaaaaaa": non-overlapping hits
}

TEST(Search, HitLinesShowTheFirstLineAndTheTextAroundTheHit)
{
    test_issue is;
    std::string body = "<html><head><meta content=\"charset=windows-1250\"></head><body>"
                       "Tytu\xb3 artyku\xb3u<br>Pierwszy wiersz.<br>";
    std::string long_line;
    for (int i = 0; i < 40; i++)
        long_line += "slowo" + std::to_string(i) + " ";
    body += long_line + "\xa3\xb9ka tu" + " " + long_line + "</body></html>";
    is.add("t.htm", body);
    is.install();
    ASSERT_EQ(search_issue("laka"), 1);
    std::string first, context;
    int at;
    auto chars = [](const std::string &s) {
        int n = 0;
        for (unsigned char c : s)
            n += (c & 0xC0) != 0x80;
        return n;
    };
    search_describe(0, 39, 47, &first, &context, &at);
    EXPECT_EQ(first, "Tytuł artykułu");
    ASSERT_GE(at, 0);
    // The hit with its real letters, `at` characters in.
    size_t byte = 0;
    for (int k = 0; k < at; k++)
        byte += context.compare(byte, 2, "\xc5\x81") == 0 || context.compare(byte, 2, "\xc4\x85") == 0 ? 2 : 1;
    EXPECT_EQ(context.substr(byte, 6), "Łąka") << context;
    EXPECT_EQ(context.substr(0, 3), "...");
    EXPECT_EQ(context.substr(context.size() - 3), "...");
    EXPECT_EQ(chars(context), 47) << context;
    // A short first line and context are whole; a long one is cut.
    search_describe(0, 7, 47, &first, &context, &at);
    EXPECT_EQ(first, "Tytu...");
    search_describe(0, 9, 47, &first, &context, &at);
    EXPECT_EQ(first, "Tytuł ...");
    // Out of range: empty lines.
    search_describe(5, 39, 47, &first, &context, &at);
    EXPECT_EQ(first, "");
    EXPECT_EQ(context, "");
}

// The first line of an article for the lists of places: UTF-8 with its real
// letters, cut between characters to its buffer.
TEST(Search, FirstLinesAreCutBetweenCharacters)
{
    test_issue is;
    is.add("r.htm", "<html><head><meta charset=\"utf-8\"></head><body>Журнал «Ёжик»<br>x</body></html>");
    is.install();
    struct { int size; const char *line; } cases[] = {
        { 64, "Журнал «Ёжик»" }, { 12, "Журн..." }, { 11, "Жур..." }, { 10, "Жур..." }, { 4, "..." },
    };
    for (const auto &c : cases) {
        char out[64];
        memset(out, 'x', sizeof out);
        search_first_line("r.htm", out, c.size);
        EXPECT_STREQ(out, c.line) << c.size;
        EXPECT_LT(strlen(out), (size_t)c.size);
    }
}

// Every hit, and only hits, over texts of few letters (many near misses),
// queries of every length up to longer than the sixteen places tried at
// once, and hits at every place, the very end of an article included.
TEST(Search, HitsAreExactlyThoseOfAPlainCount)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 40; round++) {
        test_issue is;
        std::vector<std::string> texts;
        int articles = 1 + (int)(rng() % 4);
        for (int a = 0; a < articles; a++) {
            std::string t;
            int len = (int)(rng() % 300);
            for (int i = 0; i < len; i++)
                t += "abab c"[rng() % 6];
            texts.push_back(t);
            is.add("a" + std::to_string(a) + ".htm", "<body>" + t);
        }
        is.install();
        for (int q = 0; q < 10; q++) {
            std::string query;
            int qlen = 1 + (int)(rng() % 20);
            for (int i = 0; i < qlen; i++)
                query += "abc"[rng() % 3];
            long expected = 0;
            for (const std::string &t : texts) {
                // The text as read: whitespace runs as one space, none in front.
                std::string folded;
                for (char c : t)
                    if (c != ' ' || (!folded.empty() && folded.back() != ' '))
                        folded += c;
                for (size_t at = folded.find(query); at != std::string::npos; at = folded.find(query, at + query.size()))
                    expected++;
            }
            EXPECT_EQ(search_issue(query.c_str()), expected) << query;
        }
    }
}

TEST(Search, NoIssueNoSearch)
{
    search_release();
    zin_data = NULL;
    EXPECT_EQ(search_issue("x"), -1);
    EXPECT_EQ(search_hits_nr, 0);
}

}  // namespace
