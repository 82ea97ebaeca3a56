// tests/text/documents_test.cpp - real HTML pages of the system's package
// documentation compile into well-formed streams.
#include <gtest/gtest.h>
#include <glob.h>
#include <sys/stat.h>
#include "compile_fixture.h"

// Compiles up to MAX_DOCUMENTS real HTML pages found on the machine, then checks each stream with
// walk_current and each link entry for its kind and the order of its corners. find_documents picks
// the paths and read_all loads one page at a time. The results stand in shared globals, so the
// checks on a page come before the next one is compiled.
enum { MAX_DOCUMENTS = 300, MAX_DOCUMENT_SIZE = 4 << 20 };

static std::vector<std::string> find_documents(void)
{
    std::vector<std::string> files;
    const char *patterns[] = { "/usr/share/doc/*/*.html", "/usr/share/doc/*/*.htm", "/usr/share/doc/*/*/*.html",
                               "/usr/share/doc/*/*/*/*.html" };
    for (const char *p : patterns) {
        glob_t g;
        if (glob(p, 0, NULL, &g) == 0) {
            // The limit counts across the patterns, so pages in the upper directories take their
            // places before deeper ones.
            for (size_t i = 0; i < g.gl_pathc && files.size() < MAX_DOCUMENTS; i++) {
                struct stat st;
                if (stat(g.gl_pathv[i], &st) == 0 && S_ISREG(st.st_mode) && st.st_size < MAX_DOCUMENT_SIZE)
                    files.push_back(g.gl_pathv[i]);
            }
            globfree(&g);
        }
    }
    return files;
}

static std::string read_all(const std::string &path)
{
    std::string data;
    FILE *f = fopen(path.c_str(), "rb");
    // A page that cannot be opened comes back as an empty string, as an empty file does, and still
    // counts in files.size().
    if (!f)
        return data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    fclose(f);
    return data;
}

TEST(Documents, PackageHtmlPagesCompileIntoWellFormedStreams)
{
    ASSERT_TRUE(fixture_init());
    std::vector<std::string> files = find_documents();
    if (files.empty())
        GTEST_SKIP() << "no HTML pages under /usr/share/doc";
    int with_text = 0;
    for (const std::string &path : files) {
        std::string markup = read_all(path);
        fixture_compile(markup);
        const char *why = walk_current();
        EXPECT_EQ(why, nullptr) << path << ": " << why;
        // One entry for each line a link covers.
        EXPECT_LE(link_nr, LINK_ENTRIES_MAX);
        for (int i = 0; i < link_nr; i++) {
            EXPECT_EQ(links[i].kind, 1) << path;
            EXPECT_LE(links[i].x1, links[i].x2) << path;
            EXPECT_LE(links[i].y1, links[i].y2) << path;
        }
        int chars = 0;
        for (int i = 0; i < compiled_text_count; i++)
            chars += compiled_text[i] >= 'a' && compiled_text[i] <= 'z';
        with_text += chars > 0;
    }
    // char_codepage outlives this test, so it goes back to 0 for the tests that run after it.
    char_codepage = 0;
    // The division rounds down: of 5 pages 3 must have text, and a single page must have it too.
    EXPECT_GT(with_text, (int)files.size() / 2) << "most pages have a BODY with text";
}
