// tests/export/export_test.cpp - mkzin export: the round trip of meaning
// (every exported article's text is the reader's plain text of it), what
// the markup carries over (code pages, entities, DOS box drawing, links and
// "#name" anchors, pictures, metadata), the music's length, and the
// refusals (an issue the reader refuses, an existing output, no file left
// behind).
#include <dirent.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <vorbis/vorbisfile.h>
#include "export_helpers.h"
#include "issue/datacheck.h"
#include "issue/jpeg_internal.h"

static std::vector<std::string> dir_entries(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    for (dirent *e; d && (e = readdir(d));)
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    if (d)
        closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------- round trip

struct round_trip_case {
    const char *name;
    int real;     // 1 the issue imported from real pages, 2 the fuzzer's corpus, 0 the demo
    int site;     // the site, else the book
};

static void PrintTo(const round_trip_case &c, std::ostream *os)
{
    *os << c.name;
}

class RoundTrip : public ::testing::TestWithParam<round_trip_case> {};

// Every article of the issue has one page, and the page's text, as a parser
// reads it and folded the way the reader's plain text is, equals the
// reader's plain text of that article (the text find searches).
TEST_P(RoundTrip, EveryArticleReadsAsTheReaderShowsIt)
{
    const round_trip_case &c = GetParam();
    std::string zin = c.real == 2 ? ex_corpus_issue() : c.real ? ex_real_issue() : ex_demo;
    ASSERT_FALSE(zin.empty()) << "the issue was not built";
    ex_reader_issue reader = ex_read_issue(zin);
    ASSERT_TRUE(reader.refused.empty()) << reader.refused;
    ASSERT_GT(reader.plain.size(), 5u);
    std::string dir = ex_temp_dir("export_rt");
    std::string out = dir + (c.site ? "/site" : "/issue.epub");
    std::string err;
    ASSERT_EQ(ex_run(ex_mkzin + " export " + (c.site ? "--html " : "--epub ") + ex_quote(out) + " " + ex_quote(zin), nullptr, &err), 0)
        << err;
    std::map<std::string, std::string> pages;
    if (c.site) {
        for (const std::string &n : dir_entries(out))
            if (n.size() > 5 && n.substr(n.size() - 5) == ".html")
                pages[n] = ex_read(out + "/" + n);
    } else {
        for (auto &f : ex_read_epub(out))
            if (f.first.size() > 6 && f.first.substr(f.first.size() - 6) == ".xhtml" && f.first != "OEBPS/nav.xhtml")
                pages[f.first] = f.second;
    }
    std::map<std::string, ex_page> by_article;
    for (auto &p : pages) {
        ex_page pg = ex_parse_page(p.second, c.site);
        ASSERT_TRUE(pg.parsed) << p.first << " does not parse";
        ASSERT_FALSE(pg.article.empty()) << p.first << " names no article";
        by_article[pg.article] = pg;
    }
    EXPECT_EQ(by_article.size(), reader.plain.size());
    int compared = 0;
    for (auto &a : reader.plain) {
        auto it = by_article.find(a.first);
        ASSERT_NE(it, by_article.end()) << "no page for " << a.first;
        // What the reader draws; for the demo and the real pages also what
        // find reads. (In a few of the corpus's articles that name several
        // code pages the reader's two readings disagree with each other.)
        EXPECT_EQ(it->second.text, reader.drawn[a.first]) << "article " << a.first;
        if (c.real != 2)
            EXPECT_EQ(it->second.text, a.second) << "article " << a.first;
        compared += !a.second.empty();
    }
    EXPECT_GT(compared, 5);
}

INSTANTIATE_TEST_SUITE_P(Issues, RoundTrip,
                         ::testing::Values(round_trip_case{ "demo_book", 0, 0 }, round_trip_case{ "demo_site", 0, 1 },
                                           round_trip_case{ "real_pages_book", 1, 0 },
                                           round_trip_case{ "real_pages_site", 1, 1 },
                                           round_trip_case{ "markup_corpus_book", 2, 0 },
                                           round_trip_case{ "markup_corpus_site", 2, 1 }),
                         [](const ::testing::TestParamInfo<round_trip_case> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- a small issue

// The small issue of the helpers (its letters, links, anchors, picture).
class SmallIssue : public ::testing::Test {
protected:
    static std::string dir, zin;
    static void SetUpTestSuite()
    {
        zin = ex_small_issue();
        ASSERT_FALSE(zin.empty());
        dir = zin.substr(0, zin.rfind('/'));
    }
};
std::string SmallIssue::dir, SmallIssue::zin;

TEST_F(SmallIssue, BookCarriesLettersLinksAnchorsAndBoxDrawing)
{
    ASSERT_FALSE(zin.empty()) << "the small issue was not built";
    std::string book = dir + "/small.epub", err;
    ASSERT_EQ(ex_run(ex_mkzin + " export --epub " + ex_quote(book) + " " + ex_quote(zin), nullptr, &err), 0) << err;
    auto files = ex_read_epub(book);
    ASSERT_TRUE(files.count("OEBPS/index.xhtml") && files.count("OEBPS/second.xhtml"));
    EXPECT_EQ(files["mimetype"], "application/epub+zip");
    ex_page index = ex_parse_page(files["OEBPS/index.xhtml"], 0), second = ex_parse_page(files["OEBPS/second.xhtml"], 0);
    // Polish letters of the declared code page, entities, DOS box drawing.
    EXPECT_NE(index.raw_text.find("Zażółć gęślą jaźń"), std::string::npos) << index.raw_text;
    EXPECT_NE(index.raw_text.find("Fish & chips <hot> here."), std::string::npos);
    EXPECT_NE(index.raw_text.find("╔═╗\n╚═╝"), std::string::npos) << index.raw_text;
    // Byte 0x81, no letter of Windows-1250, is drawn as the Polish letter
    // code of its value (a); 0x98, undefined there and no such code, has no
    // glyph: the replacement character, reported.
    EXPECT_NE(index.raw_text.find("dot\xc4\x85\xef\xbf\xbd."), std::string::npos) << index.raw_text;
    EXPECT_NE(err.find("mkzin: index.htm: 1 character the code page does not define"), std::string::npos) << err;
    // Links keep their anchors; the one to a missing article is text, reported with its line.
    // An anchor the target lacks leads to its top (reported); one spelt in
    // another case to the anchor as spelt there.
    EXPECT_EQ(index.hrefs,
              std::vector<std::string>({ "second.xhtml#Part2", "second.xhtml", "second.xhtml#Part2", "second.xhtml" }));
    // Colours as the reader draws them: a link in its own colour, the text
    // after it in the default one.
    EXPECT_NE(files["OEBPS/index.xhtml"].find("<span style=\"color:#ff0000;\">red </span><a href=\"second.xhtml\">link</a> plain"),
              std::string::npos) << files["OEBPS/index.xhtml"];
    EXPECT_NE(err.find("mkzin: index.htm:6: link to the anchor nowhere, which second.htm lacks: it leads to the article's top"),
              std::string::npos) << err;
    EXPECT_NE(err.find("mkzin: index.htm:5: link to missing.htm, which is no article of the issue: kept as text"),
              std::string::npos) << err;
    EXPECT_EQ(second.hrefs, std::vector<std::string>({ "second.xhtml#Part2", "index.xhtml#top" }));
    EXPECT_EQ(index.ids, std::vector<std::string>({ "top" }));
    EXPECT_EQ(second.ids, std::vector<std::string>({ "Part2" }));
    // The anchor stands right before its text.
    EXPECT_NE(files["OEBPS/second.xhtml"].find("<span id=\"Part2\"></span>Part two"), std::string::npos);
    // The picture as a PNG, the font style as its class, the fonts embedded.
    ASSERT_EQ(index.imgs.size(), 1u);
    EXPECT_EQ(files[("OEBPS/" + index.imgs[0])].substr(1, 3), "PNG");
    EXPECT_NE(files["OEBPS/index.xhtml"].find("class=\"times20b\""), std::string::npos);
    EXPECT_NE(files["OEBPS/style.css"].find(".times20b { font-family: \"Paginor Times\""), std::string::npos);
    // Only the font files the articles use: the default text's, the style's
    // and the fixed one of the ASCII block.
    std::vector<std::string> fonts;
    for (auto &fl : files)
        if (fl.first.compare(0, 12, "OEBPS/fonts/") == 0)
            fonts.push_back(fl.first.substr(12));
    EXPECT_EQ(fonts, std::vector<std::string>({ "arial.ttf", "cour.ttf", "timesbd.ttf" }));
    // The article's title: its first heading.
    EXPECT_NE(files["OEBPS/index.xhtml"].find("<title>Zażółć gęślą jaźń</title>"), std::string::npos);
    // Title and ident in the metadata; the navigation from the index's links.
    const std::string &opf = files["OEBPS/content.opf"];
    EXPECT_NE(opf.find("<dc:title>Small test issue</dc:title>"), std::string::npos) << opf;
    EXPECT_NE(opf.find(">small</dc:identifier>"), std::string::npos);
    // The cover: the skin's intro picture.
    EXPECT_NE(opf.find("<item id=\"cover\" href=\"pictures/cover.png\" media-type=\"image/png\" properties=\"cover-image\"/>"),
              std::string::npos) << opf;
    ASSERT_TRUE(files.count("OEBPS/pictures/cover.png"));
    const std::string &cover = files["OEBPS/pictures/cover.png"];
    ASSERT_GT(cover.size(), 24u);
    EXPECT_EQ((unsigned char)cover[18] * 256 + (unsigned char)cover[19], 640);   // IHDR width
    EXPECT_EQ((unsigned char)cover[22] * 256 + (unsigned char)cover[23], 480);
    EXPECT_NE(files["OEBPS/nav.xhtml"].find("<a href=\"second.xhtml\">to the second part</a>"), std::string::npos);
    // The round trip holds here too.
    ex_reader_issue reader = ex_read_issue(zin);
    EXPECT_EQ(index.text, reader.plain["index.htm"]);
    EXPECT_EQ(second.text, reader.plain["second.htm"]);
}

// ---------------------------------------------------------------- music

// The site's audio file is the issue's module rendered once through: its
// length is the module's length as libopenmpt gives it, within a second.
TEST(ExportMusic, SiteAudioLastsAsLongAsTheModule)
{
    std::string dir = ex_temp_dir("export_music"), site = dir + "/site", err;
    ASSERT_EQ(ex_run(ex_mkzin + " export --html " + ex_quote(site) + " " + ex_quote(ex_demo), nullptr, &err), 0) << err;
    ex_reader_issue reader = ex_read_issue(ex_demo);
    ASSERT_FALSE(reader.music.empty());
    openmpt_module *mod = openmpt_module_create_from_memory2(reader.music.data(), reader.music.size(), NULL, NULL, NULL,
                                                             NULL, NULL, NULL, NULL);
    ASSERT_TRUE(mod);
    double module_seconds = openmpt_module_get_duration_seconds(mod);
    openmpt_module_destroy(mod);
    OggVorbis_File vf;
    ASSERT_EQ(ov_fopen((site + "/music.ogg").c_str(), &vf), 0);
    double ogg_seconds = ov_time_total(&vf, -1);
    vorbis_info *vi = ov_info(&vf, -1);
    EXPECT_EQ(vi->channels, 2);
    ov_clear(&vf);
    EXPECT_GT(module_seconds, 5.0);
    EXPECT_NEAR(ogg_seconds, module_seconds, 1.0);
    // Every page offers it.
    ex_page index = ex_parse_page(ex_read(site + "/index.html"), 1);
    EXPECT_NE(ex_read(site + "/index.html").find("<audio controls=\"controls\" loop=\"loop\" src=\"music.ogg\">"),
              std::string::npos);
    EXPECT_NE(ex_read(site + "/story.html").find("src=\"music.ogg\""), std::string::npos);
}

// ---------------------------------------------------------------- refusals

struct refusal_case {
    const char *name;
    const char *make;        // shell command writing $Z, the issue
};

static void PrintTo(const refusal_case &c, std::ostream *os)
{
    *os << c.name;
}

class Refused : public ::testing::TestWithParam<refusal_case> {};

// An issue the reader refuses is refused with the reader's own reason, and
// nothing is written: no output, no temporary file beside it.
TEST_P(Refused, WithTheReadersReasonAndNothingWritten)
{
    std::string dir = ex_temp_dir("export_refused"), z = dir + "/issue.zin";
    ASSERT_EQ(ex_run(std::string("Z=") + ex_quote(z) + " DEMO=" + ex_quote(ex_demo) + " MKZIN=" + ex_quote(ex_mkzin) +
                     " DIR=" + ex_quote(dir) + "; " + GetParam().make), 0);
    ex_reader_issue reader = ex_read_issue(z);
    std::string reason = reader.refused.empty() ? "no zin.cfg" : reader.refused;
    for (const char *kind : { "--epub", "--html" }) {
        std::string out = dir + "/out", err;
        EXPECT_EQ(ex_run(ex_mkzin + " export " + kind + " " + ex_quote(out) + " " + ex_quote(z), nullptr, &err), 1);
        EXPECT_NE(err.find("mkzin: " + z + ": the reader refuses this issue (" + reason + "): nothing written"),
                  std::string::npos) << err;
        std::vector<std::string> left = dir_entries(dir);
        EXPECT_EQ(left, std::vector<std::string>({ "issue.zin" })) << kind;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Issues, Refused,
    ::testing::Values(refusal_case{ "not_bzip2", "echo 'plain text' > \"$Z\"" },
                      refusal_case{ "cut_short", "head -c 3000 \"$DEMO\" > \"$Z\"" },
                      refusal_case{ "bzip2_of_no_datafile", "echo 'no datafile here' | bzip2 > \"$Z\"" },
                      refusal_case{ "no_zin_cfg", "mkdir \"$DIR/f\" && printf '<BODY>x' > \"$DIR/f/index.htm\" && "
                                                  "\"$MKZIN\" -f -o \"$Z\" \"$DIR/f\" >/dev/null 2>&1 && rm -r \"$DIR/f\"" }),
    [](const ::testing::TestParamInfo<refusal_case> &i) { return std::string(i.param.name); });

// An existing output is never written over without --force (a file or a
// folder, whichever the output is); with --force it is replaced whole, and
// no temporary name stays behind either way.
TEST(ExportOutput, ExistingOutputKeptUnlessForced)
{
    std::string dir = ex_temp_dir("export_force"), err;
    std::string book = dir + "/book.epub", site = dir + "/site";
    ex_write(book, "an author's own file");
    mkdir(site.c_str(), 0777);
    ex_write(site + "/notes.txt", "kept");
    EXPECT_EQ(ex_run(ex_mkzin + " export --epub " + ex_quote(book) + " " + ex_quote(ex_demo), nullptr, &err), 1);
    EXPECT_NE(err.find("mkzin: " + book + ": already exists: nothing written (--force replaces it)"), std::string::npos) << err;
    EXPECT_EQ(ex_read(book), "an author's own file");
    EXPECT_EQ(ex_run(ex_mkzin + " export --html " + ex_quote(site) + " " + ex_quote(ex_demo), nullptr, &err), 1);
    EXPECT_EQ(dir_entries(site), std::vector<std::string>({ "notes.txt" }));
    // A folder where a book is asked for is no file to replace, even forced.
    EXPECT_EQ(ex_run(ex_mkzin + " export --force --epub " + ex_quote(site) + " " + ex_quote(ex_demo), nullptr, &err), 1);
    EXPECT_EQ(dir_entries(site), std::vector<std::string>({ "notes.txt" }));
    EXPECT_EQ(dir_entries(dir), std::vector<std::string>({ "book.epub", "site" }));

    EXPECT_EQ(ex_run(ex_mkzin + " export --force --epub " + ex_quote(book) + " " + ex_quote(ex_demo), nullptr, &err), 0) << err;
    EXPECT_EQ(ex_read_epub(book)["mimetype"], "application/epub+zip");
    EXPECT_EQ(ex_run(ex_mkzin + " export --force --html " + ex_quote(site) + " " + ex_quote(ex_demo), nullptr, &err), 0) << err;
    std::vector<std::string> now = dir_entries(site);
    EXPECT_TRUE(std::find(now.begin(), now.end(), "index.html") != now.end());
    EXPECT_TRUE(std::find(now.begin(), now.end(), "notes.txt") == now.end());
    EXPECT_EQ(dir_entries(dir), std::vector<std::string>({ "book.epub", "site" }));
}

// A run stopped by a signal while it writes leaves nothing behind.
TEST(ExportOutput, StoppedRunLeavesNothing)
{
    std::string dir = ex_temp_dir("export_stop"), site = dir + "/site";
    std::string zin = ex_real_issue();
    ASSERT_FALSE(zin.empty());
    // Stopped at once and a little later, while it reads or writes: no
    // temporary name stays, and a site that stands is whole.
    std::string tmp = dir + "/tmp";
    mkdir(tmp.c_str(), 0777);
    for (const char *after : { "0.02", "0.1", "0.3" }) {
        ex_run("TMPDIR=" + ex_quote(tmp) + " " + ex_mkzin + " export --html " + ex_quote(site) + " " + ex_quote(zin) + " & p=$!; sleep " + after +
               "; kill -TERM $p; wait $p");
        std::vector<std::string> left = dir_entries(dir);
        EXPECT_TRUE(left == std::vector<std::string>({ "tmp" }) || left == std::vector<std::string>({ "site", "tmp" }))
            << after << ": " << left.size();
        EXPECT_TRUE(dir_entries(tmp).empty()) << "the unpacked issue stayed (" << after << " s)";
        if (left.size() == 2) {
            EXPECT_EQ(access((site + "/index.html").c_str(), R_OK), 0);
            ex_run("rm -rf " + ex_quote(site));
        }
    }

}

// ---------------------------------------------------------------- the common data file

// The common data file is found as DATA/<ident>.dat beside the issue, or
// named with -C; without it its pictures are left out, each reported with
// its article and line.
TEST(ExportCommonData, FoundBesideTheIssueOrNamedElseReported)
{
    std::string dir = ex_temp_dir("export_common"), zin = dir + "/demo.zin", err;
    ASSERT_EQ(ex_run("cp " + ex_quote(ex_demo) + " " + ex_quote(zin)), 0);
    ASSERT_TRUE(ex_read_issue(zin).refused.empty());   // Allegro started, as the reader reads it
    std::string common = std::string(PAGINOR_APP_DIR) + "/DATA/paginor.dat";
    struct { const char *options; int found; } cases[] = { { "", 0 }, { "-C COMMON", 1 } };
    for (auto &c : cases) {
        std::string book = dir + "/book.epub", opts = c.options;
        if (opts.find("COMMON") != std::string::npos)
            opts = "-C " + ex_quote(common);
        ASSERT_EQ(ex_run(ex_mkzin + " export --force " + opts + " --epub " + ex_quote(book) + " " + ex_quote(zin), nullptr, &err), 0)
            << err;
        auto files = ex_read_epub(book);
        EXPECT_EQ(files.count("OEBPS/pictures/common_stripes.png"), (size_t)c.found) << c.options;
        EXPECT_EQ(files.count("OEBPS/pictures/common_photo.jpg"), (size_t)c.found) << c.options;
        size_t reported = err.find("mkzin: gallery.htm:13: picture DATA/stripes.bmp is missing or cannot be decoded "
                                   "(the reader shows none): left out");
        EXPECT_EQ(reported != std::string::npos, !c.found) << c.options << ": " << err;
        // The JPEG as it is, byte for byte.
        if (c.found) {
            DATAFILE *d = load_checked_datafile(common.c_str());
            ASSERT_TRUE(d);
            DATAFILE *photo = find_datafile_object(d, "photo.jpg");
            ASSERT_TRUE(photo && photo->type == DAT_JPG);
            const jpg_picture *jp = (const jpg_picture *)photo->dat;
            EXPECT_EQ(files["OEBPS/pictures/common_photo.jpg"], std::string((const char *)jp->data, (size_t)jp->size));
            unload_datafile(d);
        }
    }
}
