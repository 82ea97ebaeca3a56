// tests/e2e/authoring_test.cpp - an issue made from real web pages opens in
// the reader and its links lead between the imported pages; mkzin preview
// --watch reopens the reader at the article that was open after a change.
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "session.h"

// Drives the mkzin tool and the reader together, from source pages to what appears on screen. The
// first test runs import, build and check as finished commands, then follows a link in the reader
// and learns from the article log which page opened. The second keeps mkzin running in the
// background through the fixture, which collects its messages in a file; the test changes a page
// and waits for both the messages and the new picture.
static const std::string mkzin = std::string(PAGINOR_BINARY_DIR) + "/tools/mkzin/mkzin";


// Only lines ended by a newline count. A last line still being written is left out, so a test
// polling the log never compares half a name.
static std::vector<std::string> lines_of(const std::string &path)
{
    std::vector<std::string> lines;
    std::string s = read_file(path), cur;
    for (char c : s) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else
            cur += c;
    }
    return lines;
}

// The first link target of an article's markup.
static std::string first_link(const std::string &markup)
{
    size_t at = markup.find("<A HREF=\"");
    if (at == std::string::npos)
        return "";
    // Skips the 9 characters of the opening <A HREF=" so that the target starts here. In <A
    // HREF="A.HTM"> found at 0, the target starts at 9, the closing quote is at 14 and the length
    // is 5.
    at += 9;
    return markup.substr(at, markup.find('"', at) - at);
}

class Authoring : public ReaderTest {
protected:
    // Process id of the running preview; -1 means there is none to stop.
    pid_t preview = -1;
    std::string preview_err;

    void SetUp() override
    {
        ReaderTest::SetUp();
        prepare();
        remove_skin();
    }
    void TearDown() override
    {
        stop_preview();
        ReaderTest::TearDown();
    }
    // Starts `mkzin preview --watch folder` with the tree's reader on the
    // test's X server; its messages go to preview_err.
    void start_preview(const std::string &folder)
    {
        preview_err = tree.root + "preview.err";
        preview = fork();
        if (preview == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setpgid(0, 0);
            int fd = open(preview_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("DISPLAY", xs.name, 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("PAGINOR_READER", (tree.root + "paginor").c_str(), 1);
            std::string path = tree.bin + ":" + getenv("PATH");
            setenv("PATH", path.c_str(), 1);
            execl(mkzin.c_str(), mkzin.c_str(), "preview", "--watch", folder.c_str(), (char *)NULL);
            _exit(127);
        }
    }
    void stop_preview(void)
    {
        if (preview <= 0)
            return;
        kill(preview, SIGTERM);
        int st;
        if (!wait_until([&] { return waitpid(preview, &st, WNOHANG) == preview; }, 5000))
            kill(-preview, SIGKILL), waitpid(preview, &st, 0);
        preview = -1;
    }
    int preview_said(const std::string &text, int timeout_ms = WAIT_MS)
    {
        return wait_until([&] { return read_file(preview_err).find(text) != std::string::npos; }, timeout_ms, 50);
    }
};

TEST_F(Authoring, FiveRealPagesAndTheirPicturesBuildCheckOpenAndLinkToEachOther)
{
    const skin_geometry &g = builtin_skin;
    const std::string doc = "/usr/share/doc/powermanga-data/html/powermanga_fr/";
    std::string issue = tree.root + "pages", zin = tree.root + "pages.zin", log = tree.root + "articles.log";
    int rc;
    std::string out = shell_output(mkzin + " import -o " + issue + " " + doc + "index.html " + doc + "ar01s01.html " +
                                   doc + "ar01s01s01.html " + doc + "ar01s02.html " + doc + "ar01s02s03.html", &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("5 pages,"), std::string::npos) << out;
    // The leading space keeps a count such as "10 pictures" from matching.
    EXPECT_EQ(out.find(" 0 pictures"), std::string::npos) << "the pages' pictures came along\n" << out;
    out = shell_output(mkzin + " -i powermanga -o " + zin + " " + issue, &rc);
    ASSERT_EQ(rc, 0) << out;
    out = shell_output(mkzin + " check " + zin, &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("summary: 0 errors"), std::string::npos) << out;

    std::string index = read_file(issue + "/index.htm");
    std::string target = first_link(index);
    ASSERT_FALSE(target.empty()) << index;
    ASSERT_TRUE(file_exists(issue + "/" + target)) << target << " is no imported page";
    run({ "--article-log", log, zin });
    move_pointer(&xs, 600, 300);
    // One complete line in the log means that the first article has been opened.
    ASSERT_TRUE(wait_until([&] { return lines_of(log).size() == 1; })) << reader_stderr(&reader);
    EXPECT_EQ(lines_of(log)[0], "index.htm");
    // The index's text is drawn: the text area is not one colour.
    rgb_image before;
    ASSERT_TRUE(wait_for_screen(&xs, &before, [&](const rgb_image *img) {
        rgb first = pixel_at(img, g.text_x1 + 2, g.text_y1 + 2);
        int other = 0;
        for (int y = g.text_y1; y < g.text_y1 + 60; y++)
            for (int x = g.text_x1; x < g.text_x1 + 300; x++) {
                rgb c = pixel_at(img, x, y);
                other += c.r != first.r || c.g != first.g || c.b != first.b;
            }
        // The searched part is 300 by 60, or 18000 pixels; more than 200 must differ from the
        // corner pixel.
        return other > 200;
    }));
    // The first link leads to the imported page it named in the web page.
    key_tap(&xs, XK_Tab);
    sleep_ms(200);
    key_tap(&xs, XK_Return);
    ASSERT_TRUE(wait_until([&] { return lines_of(log).size() == 2; })) << "no article opened";
    // Compared without regard to case, since the log may spell the name differently from the link.
    EXPECT_EQ(strcasecmp(lines_of(log)[1].c_str(), target.c_str()), 0) << lines_of(log)[1];
    rgb_image after;
    // The log tells which article opened; this checks that the picture changed too, against the
    // grab taken on the index.
    EXPECT_TRUE(wait_for_screen(&xs, &after, [&](const rgb_image *img) { return img->px != before.px; }))
        << "the screen stayed on the index";
    EXPECT_EQ(quit_with_esc(), 0);
}

TEST_F(Authoring, PreviewWatchReopensAtTheArticleThatWasOpenAfterAChange)
{
    const skin_geometry &g = builtin_skin;
    std::string folder = tree.root + "draft";
    ASSERT_EQ(run_command({ "mkdir", "-p", folder }), 0);
    ASSERT_TRUE(write_file(folder + "/zin.cfg", "ident = \"draft\"\n"));
    // Each page carries its own marker, so the screen alone tells which one is shown.
    ASSERT_TRUE(write_file(folder + "/index.htm", "<html><body>" + marker_line(index_marker) +
                                                      "<br><a href=\"a.htm\">to the second article</a></body></html>"));
    ASSERT_TRUE(write_file(folder + "/a.htm", "<html><body>" + marker_line(a_marker) + "second</body></html>"));
    move_pointer(&xs, 600, 300);
    start_preview(folder);
    // Waiting for the message and then the marker makes sure the keys below reach a reader that
    // already shows the index.
    ASSERT_TRUE(preview_said("opening index.htm")) << read_file(preview_err);
    ASSERT_TRUE(wait_marker(g, index_marker)) << read_file(preview_err);
    key_tap(&xs, XK_Tab);
    sleep_ms(200);
    key_tap(&xs, XK_Return);
    ASSERT_TRUE(wait_marker(g, a_marker)) << "the link did not open a.htm";
    // The author changes the article on screen: the reader comes back at it,
    // showing the change.
    sleep_ms(300);
    // A third marker replaces the old one, so a screen still showing the earlier a.htm cannot pass
    // for the changed article.
    ASSERT_TRUE(write_file(folder + "/a.htm", "<html><body>" + marker_line(b_marker) + "changed</body></html>"));
    EXPECT_TRUE(preview_said("changed; building again")) << read_file(preview_err);
    // The first start announced index.htm, so this text tells the reopening apart from it. The
    // search is case-sensitive.
    EXPECT_TRUE(preview_said("opening A.HTM")) << read_file(preview_err);
    EXPECT_TRUE(wait_marker(g, b_marker)) << "the reader did not reopen at the changed article\n"
                                          << read_file(preview_err);
}

// Scrolled down an article, the author saves a change: the reader comes
// back at the same article and place. A change that does not build opens an
// issue listing its errors in the reader (its window titled by it); the
// fix brings the article back at the place read before, the reader open
// all along.
TEST_F(Authoring, PreviewWatchReopensAtThePlaceReadAndShowsAFailedBuildInTheReader)
{
    const skin_geometry &g = builtin_skin;
    // 1 once the page stands `lines` lines down the long article.
    auto long_article_at = [&](int lines) {
        rgb_image shot;
        return wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            int offset;
            return long_article_offset(img, g, &offset) && offset == -lines * g.line_h;
        }, 5000);
    };
    std::string folder = tree.root + "long";
    ASSERT_EQ(run_command({ "mkdir", "-p", folder }), 0);
    ASSERT_TRUE(write_file(folder + "/zin.cfg", "ident = \"long\"\n"));
    ASSERT_TRUE(write_file(folder + "/index.htm", long_article(index_marker, 60)));
    move_pointer(&xs, 600, 300);
    start_preview(folder);
    ASSERT_TRUE(preview_said("opening index.htm")) << read_file(preview_err);
    ASSERT_TRUE(long_article_at(0)) << read_file(preview_err);
    for (int i = 0; i < 7; i++)
        key_tap(&xs, XK_Down);
    ASSERT_TRUE(long_article_at(7));
    sleep_ms(300);
    auto openings = [&] {
        std::string said = read_file(preview_err);
        int n = 0;
        for (size_t at = said.find("opening "); at != std::string::npos; at = said.find("opening ", at + 1))
            n++;
        return n;
    };
    // An edit further down the article.
    ASSERT_TRUE(write_file(folder + "/index.htm", long_article(index_marker, 61)));
    ASSERT_TRUE(wait_until([&] { return openings() == 2; })) << read_file(preview_err);
    EXPECT_TRUE(long_article_at(7)) << "the reader did not reopen at the place read\n"
                                             << read_file(preview_err);
    // A broken edit: the errors in the reader, the article gone from it.
    std::string broken = long_article(index_marker, 61);
    broken.insert(broken.find("</body>"), "<a href=\"gone.htm\">gone</a>");
    ASSERT_TRUE(write_file(folder + "/index.htm", broken));
    ASSERT_TRUE(preview_said("the reader shows the errors")) << read_file(preview_err);
    EXPECT_NE(read_file(preview_err).find("link to a missing article: GONE.HTM"), std::string::npos);
    client_window w;
    EXPECT_TRUE(wait_until([&] { return find_client(&xs, "Paginor - errors.zin", &w); }))
        << "no reader shows the errors\n" << read_file(preview_err);
    rgb_image shot;
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        int offset;
        if (long_article_offset(img, g, &offset) || shows_marker(img, g, index_marker))
            return false;
        // The errors' text is drawn: the text area is not one colour.
        rgb first = pixel_at(img, g.text_x1 + 2, g.text_y1 + 2);
        int other = 0;
        for (int y = g.text_y1; y < g.text_y1 + 120; y++)
            for (int x = g.text_x1; x < g.text_x1 + 300; x++) {
                rgb c = pixel_at(img, x, y);
                other += c.r != first.r || c.g != first.g || c.b != first.b;
            }
        return other > 200;
    }, 5000)) << "the article is still on screen, or no errors are";
    // The fix: the article again, at the place read before the errors.
    ASSERT_TRUE(write_file(folder + "/index.htm", long_article(index_marker, 60)));
    ASSERT_TRUE(wait_until([&] { return openings() == 4; })) << read_file(preview_err);
    EXPECT_TRUE(long_article_at(7)) << "the fix did not bring the article back at its place\n"
                                             << read_file(preview_err);
    EXPECT_TRUE(find_client(&xs, "Paginor - preview.zin", &w));
    EXPECT_EQ(read_file(preview_err).find("the reader was closed"), std::string::npos) << read_file(preview_err);
    int st;
    EXPECT_EQ(waitpid(preview, &st, WNOHANG), 0) << "the preview ended";
}

// The text area, read back once the article has had time to be drawn whole.
static int text_area_shot(xserver *xs, const skin_geometry &g, rgb_image *img)
{
    sleep_ms(300);
    return grab_area(xs, g.text_x1, g.text_y1, g.text_x2 - g.text_x1, g.text_y2 - g.text_y1, img);
}

// An article written by hand in UTF-8, as every editor writes it, declared
// so, shows its Polish letters in the reader exactly as the same article
// written in Windows-1250 with its declaration does; and not as the same
// text in plain Latin letters.
TEST_F(Authoring, AHandWrittenUtf8ArticleShowsItsPolishLettersRight)
{
    const skin_geometry &g = builtin_skin;
    const std::string utf8 = "Zażółć gęślą jaźń. ĄĆĘŁŃÓŚŹŻ ąćęłńóśźż";
    const std::string w1250 = "Za\xBF\xF3\xB3\xE6 g\xEA\x9C\x6C\xB9 ja\x9F\xF1. \xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF "
                              "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF";
    const std::string plain = "Zazolc gesla jazn. ACELNOSZZ acelnoszz";
    struct { const char *name, *head; std::string text; } versions[] = {
        { "utf8", "<META CHARSET=\"UTF-8\">", utf8 },
        { "windows1250", "<META CHARSET=\"WINDOWS-1250\">", w1250 },
        { "plain", "", plain },
    };
    rgb_image shots[3];
    for (int v = 0; v < 3; v++) {
        std::string folder = tree.root + versions[v].name, zin = folder + ".zin";
        ASSERT_EQ(run_command({ "mkdir", "-p", folder }), 0);
        ASSERT_TRUE(write_file(folder + "/zin.cfg", "ident = \"polish\"\n"));
        ASSERT_TRUE(write_file(folder + "/index.htm", std::string("<HTML><HEAD>") + versions[v].head +
                                                          "</HEAD><BODY>\n" + marker_line(index_marker) +
                                                          versions[v].text + "<BR>\n</BODY></HTML>\n"));
        int rc;
        std::string out = shell_output(mkzin + " -o " + zin + " " + folder, &rc);
        ASSERT_EQ(rc, 0) << out;
        // Declared UTF-8, the article stays UTF-8: the reader reads it so.
        if (v == 0)
            EXPECT_EQ(out.find("index.htm: written in UTF-8; converted"), std::string::npos) << out;
        out = shell_output(mkzin + " check " + zin, &rc);
        EXPECT_EQ(rc, 0) << out;
        ASSERT_TRUE(open_issue(zin, g, index_marker)) << reader_stderr(&reader);
        ASSERT_TRUE(text_area_shot(&xs, g, &shots[v]));
        EXPECT_EQ(quit_with_esc(), 0);
    }
    EXPECT_TRUE(shots[0].px == shots[1].px) << "the UTF-8 article is not drawn as its Windows-1250 form";
    EXPECT_FALSE(shots[0].px == shots[2].px) << "the Polish letters are drawn as plain ones";
}

// A site two folder levels deep, imported whole: in the reader every link
// of every article opens the article its page linked to.
TEST_F(Authoring, ASiteTwoFoldersDeepImportsWithEveryLinkWorkingInTheReader)
{
    std::string site = tree.root + "site", issue = tree.root + "siteissue", zin = tree.root + "site.zin";
    std::string log = tree.root + "articles.log";
    ASSERT_EQ(run_command({ "mkdir", "-p", site + "/guide/setup" }), 0);
    struct { const char *path, *body; } pages[] = {
        { "index.html", "<p><a href=\"guide/index.html\">Guide</a></p><p><a href=\"guide/setup/\">Setup</a></p>"
                        "<p><a href=\"news.html\">News</a></p>" },
        { "news.html", "<p><a href=\"guide/setup/install.html\">Install</a></p><p><a href=\"index.html\">Home</a></p>" },
        { "guide/index.html", "<p><a href=\"../index.html\">Home</a></p><p><a href=\"setup/install.html\">Install</a></p>" },
        { "guide/setup/index.html", "<p><a href=\"../../news.html\">News</a></p><p><a href=\"install.html\">Install</a></p>" },
        { "guide/setup/install.html", "<p><a href=\"../index.html\">Guide</a></p><p><a href=\"../../index.html\">Home</a></p>" },
    };
    for (auto &p : pages)
        ASSERT_TRUE(write_file(site + "/" + p.path, std::string("<html><body><h2>") + p.path + "</h2>" + p.body +
                                                        "</body></html>"));
    int rc;
    std::string out = shell_output(mkzin + " import -o " + issue + " " + site, &rc);
    ASSERT_EQ(rc, 0) << out;
    out = shell_output(mkzin + " -i site -o " + zin + " " + issue, &rc);
    ASSERT_EQ(rc, 0) << out;
    const char *articles[] = { "index.htm", "news.htm", "guide_index.htm", "guide_setup_index.htm",
                               "guide_setup_install.htm" };
    int followed = 0;
    for (const char *a : articles) {
        std::string markup = read_file(issue + "/" + a);
        std::vector<std::string> targets;
        for (size_t at = markup.find("<A HREF=\""); at != std::string::npos; at = markup.find("<A HREF=\"", at + 1))
            targets.push_back(markup.substr(at + 9, markup.find('"', at + 9) - at - 9));
        ASSERT_EQ(targets.size(), 2u + !strcmp(a, "index.htm")) << a << "\n" << markup;
        unlink(log.c_str());
        run({ "--article", a, "--article-log", log, zin });
        move_pointer(&xs, 600, 300);
        ASSERT_TRUE(wait_until([&] { return lines_of(log).size() == 1; })) << a << reader_stderr(&reader);
        for (size_t k = 0; k < targets.size(); k++) {
            ASSERT_TRUE(file_exists(issue + "/" + targets[k])) << targets[k];
            size_t before = lines_of(log).size();
            for (size_t t = 0; t <= k; t++) {
                key_tap(&xs, XK_Tab);
                sleep_ms(100);
            }
            key_tap(&xs, XK_Return);
            ASSERT_TRUE(wait_until([&] { return lines_of(log).size() == before + 1; })) << a << " link " << k;
            EXPECT_EQ(strcasecmp(lines_of(log).back().c_str(), targets[k].c_str()), 0)
                << a << " link " << k << " opened " << lines_of(log).back() << ", not " << targets[k];
            followed++;
            key_tap(&xs, XK_BackSpace);
            ASSERT_TRUE(wait_until([&] { return lines_of(log).size() == before + 2; })) << "back from " << targets[k];
            EXPECT_EQ(strcasecmp(lines_of(log).back().c_str(), a), 0) << lines_of(log).back();
            sleep_ms(150);
        }
        EXPECT_EQ(quit_with_esc(), 0);
    }
    EXPECT_EQ(followed, 11);
}

// Saves the open article (Ctrl+S) and returns the text written, or "".
static std::string save_open_article(xserver *xs, const std::string &file)
{
    key_down(xs, XK_Control_L);
    key_tap(xs, XK_s);
    key_up(xs, XK_Control_L);
    std::string text;
    wait_until([&] { return (text = read_file(file)).size() > 100; }, 3000);
    return text;
}

// man-db's Russian manual page of apropos as man2html writes it, imported
// as it is, reads in Cyrillic letters in the reader (the text it saves is
// the page's Russian), and imported --code-pages-only in Latin letters
// with no Cyrillic letter left.
TEST_F(Authoring, ARealRussianPageImportsInCyrillicAndWithCodePagesOnlyInLatinLetters)
{
    std::string page = tree.root + "apropos.html";
    int rc;
    std::string out = shell_output("zcat /usr/share/man/ru/man1/apropos.1.gz | man2html | sed 1,2d > " + page, &rc);
    ASSERT_EQ(rc, 0) << out;
    struct { const char *name, *option; } ways[] = { { "ru", "" }, { "latin", " --code-pages-only" } };
    std::string saved[2];
    for (int v = 0; v < 2; v++) {
        std::string issue = tree.root + ways[v].name, zin = issue + ".zin", log = tree.root + "articles.log";
        out = shell_output(mkzin + " import" + ways[v].option + " -o " + issue + " " + page, &rc);
        ASSERT_EQ(rc, 0) << out;
        out = shell_output(mkzin + " -i " + ways[v].name + " -o " + zin + " " + issue, &rc);
        ASSERT_EQ(rc, 0) << out;
        unlink(log.c_str());
        run({ "--article-log", log, zin });
        move_pointer(&xs, 600, 300);
        ASSERT_TRUE(wait_until([&] { return lines_of(log).size() == 1; })) << reader_stderr(&reader);
        sleep_ms(300);
        saved[v] = save_open_article(&xs, tree.save + "index.htm.txt");
        EXPECT_EQ(quit_with_esc(), 0);
        unlink((tree.save + "index.htm.txt").c_str());
    }
    for (const char *w : { "НАЗВАНИЕ", "ОПИСАНИЕ", "поиск в именах справочных страниц" }) {
        EXPECT_NE(saved[0].find(w), std::string::npos) << w << "\n" << saved[0].substr(0, 1000);
        EXPECT_EQ(saved[1].find(w), std::string::npos) << w;
    }
    for (const char *w : { "NAZVANIYE", "OPISANIYE" })
        EXPECT_NE(saved[1].find(w), std::string::npos) << w << "\n" << saved[1].substr(0, 1000);
    // No Cyrillic letter (U+0400..U+04FF: lead bytes D0..D3) in the Latin one.
    for (unsigned char c : saved[1])
        ASSERT_FALSE(c >= 0xD0 && c <= 0xD3) << saved[1].substr(0, 1000);
}

// A long page written as real manuals are: a table of contents of
// href="#sN" links, then sections under headings with id="sN". Imported,
// a click on a contents entry scrolls its section's heading to the top of
// the text area, and back returns to the contents where they stood.
TEST_F(Authoring, AnImportedTableOfContentsScrollsToItsSectionAndBackReturns)
{
    const skin_geometry &g = builtin_skin;
    std::string page = tree.root + "guide.html", issue = tree.root + "guide", zin = issue + ".zin";
    std::string log = tree.root + "articles.log";
    std::string html = "<html><head><title>Guide</title></head><body><h1>Guide</h1><ul>";
    for (int s = 1; s <= 8; s++)
        html += "<li><a href=\"#s" + std::to_string(s) + "\">Section " + std::to_string(s) + "</a></li>";
    html += "</ul>";
    for (int s = 1; s <= 8; s++) {
        html += "<h2 id=\"s" + std::to_string(s) + "\">Section " + std::to_string(s) + "</h2>";
        for (int p = 1; p <= 12; p++)
            html += "<p>Line " + std::to_string(p) + ".</p>";
    }
    ASSERT_TRUE(write_file(page, html + "</body></html>\n"));
    int rc;
    std::string out = shell_output(mkzin + " import -o " + issue + " " + page, &rc);
    ASSERT_EQ(rc, 0) << out;
    std::string markup = read_file(issue + "/index.htm");
    ASSERT_NE(markup.find("<A HREF=\"#S1\">"), std::string::npos) << markup;
    out = shell_output(mkzin + " -i guide -o " + zin + " " + issue, &rc);
    ASSERT_EQ(rc, 0) << out;
    out = shell_output(mkzin + " check " + zin, &rc);
    EXPECT_EQ(rc, 0) << out;
    run({ "--article-log", log, zin });
    move_pointer(&xs, 600, 300);
    ASSERT_TRUE(wait_until([&] { return lines_of(log).size() == 1; })) << reader_stderr(&reader);
    sleep_ms(300);
    // The first inked row of the text area (the background taken at its
    // right end, where no line of this page reaches).
    auto first_ink = [&](const rgb_image *img) {
        rgb bg = pixel_at(img, img->w - 40, img->h / 2);
        for (int y = 0; y < img->h; y++)
            for (int x = 0; x < img->w / 2; x++) {
                rgb c = pixel_at(img, x, y);
                if (c.r != bg.r || c.g != bg.g || c.b != bg.b)
                    return y;
            }
        return -1;
    };
    auto text_area = [&](rgb_image *img) {
        return grab_area(&xs, g.text_x1, g.text_y1, g.text_x2 - g.text_x1, g.text_y2 - g.text_y1, img);
    };
    // The contents a scroll step down: back returns them there.
    key_tap(&xs, XK_Down);
    sleep_ms(300);
    rgb_image toc, at, back;
    ASSERT_TRUE(text_area(&toc));
    // The fifth entry: the fifth band of rows holding the links' blue.
    int band = 0, in_band = 0, y5 = -1, y5_end = -1;
    for (int y = 0; y < toc.h && y5_end < 0; y++) {
        int blue = 0;
        for (int x = 0; x < 120 && !blue; x++) {
            rgb c = pixel_at(&toc, x, y);
            blue = c.b > c.r + 80 && c.b > c.g + 80;
        }
        if (blue && !in_band && ++band == 5)
            y5 = y;
        if (!blue && in_band && band == 5)
            y5_end = y;
        in_band = blue;
    }
    ASSERT_GT(y5_end, y5) << "no fifth contents entry on the screen";
    point(g.text_x1 + 30, g.text_y1 + (y5 + y5_end) / 2);
    click(&xs);
    ASSERT_TRUE(wait_until([&] { return text_area(&at) && at.px != toc.px; }, 3000)) << "the link scrolled nothing";
    sleep_ms(300);
    ASSERT_TRUE(text_area(&at));
    // The heading's ink within its first line of the top, and no other
    // article opened.
    int ink = first_ink(&at);
    EXPECT_GE(ink, 0);
    EXPECT_LT(ink, g.line_pitch) << "the section's heading is not at the top of the text area";
    // The contents are scrolled away: no link's blue is left on the screen.
    int blue_left = 0;
    for (int y = 0; y < at.h; y++)
        for (int x = 0; x < 300; x++) {
            rgb c = pixel_at(&at, x, y);
            blue_left += c.b > c.r + 80 && c.b > c.g + 80;
        }
    EXPECT_EQ(blue_left, 0) << "the contents still show";
    ASSERT_EQ(lines_of(log).size(), 2u);
    EXPECT_EQ(lines_of(log)[1], "#S5");
    // Where they stood: the left half of the text area, away from the
    // pointer and the scroll indicator, shows the same rows (but for the
    // entry followed, which back shows with the link focus).
    auto left_half = [&](const rgb_image *img) {
        std::vector<int> v;
        for (int y = 0; y < img->h; y++)
            for (int x = 0; x < 300 && (y < y5 - 4 || y > y5_end + 4); x++) {
                rgb p = pixel_at(img, x, y);
                v.push_back(p.r * 65536 + p.g * 256 + p.b);
            }
        return v;
    };
    move_pointer(&xs, 600, 300);
    key_tap(&xs, XK_BackSpace);
    EXPECT_TRUE(wait_until([&] { return text_area(&back) && left_half(&back) == left_half(&toc); }, 3000))
        << "back did not return to the contents where they stood";
    if (left_half(&back) != left_half(&toc)) {
        save_png(&toc, PAGINOR_BINARY_DIR "/e2e-failures/imported_toc_before.png");
        save_png(&back, PAGINOR_BINARY_DIR "/e2e-failures/imported_toc_back.png");
    }
    EXPECT_EQ(quit_with_esc(), 0);
}
