// tests/export/browser_test.cpp - the slow export tests: epubcheck passes
// the books without an error or a warning, and headless Chromium opens the
// exported sites: an index and an article read as the reader's plain text,
// Polish letters right, pictures shown, a link followed.
#include <dirent.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <png.h>
#include "export_helpers.h"
#include "issue/datacheck.h"

// ---------------------------------------------------------------- epubcheck

class Epubcheck : public ::testing::TestWithParam<int> {};

TEST_P(Epubcheck, PassesWithoutErrorOrWarning)
{
    std::string zin = GetParam() == 2 ? ex_small_issue() : GetParam() ? ex_real_issue() : ex_demo;
    ASSERT_FALSE(zin.empty());
    std::string dir = ex_temp_dir("export_epubcheck"), book = dir + "/issue.epub", out, err;
    ASSERT_EQ(ex_run(ex_mkzin + " export --epub " + ex_quote(book) + " " + ex_quote(zin), nullptr, &err), 0) << err;
    int rc = ex_run("java -jar /usr/share/java/epubcheck.jar " + ex_quote(book), &out, &err);
    EXPECT_EQ(rc, 0) << out << err;
    EXPECT_NE(out.find("No errors or warnings detected."), std::string::npos) << out << err;
    EXPECT_NE(out.find("Messages: 0 fatals / 0 errors / 0 warnings / 0 infos"), std::string::npos) << out << err;
}

INSTANTIATE_TEST_SUITE_P(Issues, Epubcheck, ::testing::Values(0, 1, 2), [](const ::testing::TestParamInfo<int> &i) {
    return std::string(i.param == 2 ? "small_issue" : i.param ? "real_pages" : "demo");
});

// ---------------------------------------------------------------- Chromium

// Runs headless Chromium with a fresh profile on `args`; its output.
static int chromium(const std::string &args, std::string *out)
{
    std::string profile = ex_temp_dir("export_chromium");
    std::string cmd = std::string("chromium ") + (geteuid() == 0 ? "--no-sandbox " : "") +
                      "--headless --disable-gpu --no-first-run --disable-background-networking "
                      "--disable-component-update --disable-sync --force-device-scale-factor=1 --user-data-dir=" +
                      ex_quote(profile) + " " + args;
    int rc = ex_run(cmd, out);
    ex_run("rm -rf " + ex_quote(profile));
    return rc;
}

static ex_page open_page(const std::string &path)
{
    std::string dom;
    if (chromium("--dump-dom " + ex_quote("file://" + path), &dom) != 0)
        return ex_page();
    return ex_parse_page(dom, 1);
}

struct rgba_image {
    std::vector<unsigned char> px;
    int w = 0, h = 0;
};

static rgba_image read_png(const std::string &path)
{
    rgba_image im;
    png_image p;
    memset(&p, 0, sizeof p);
    p.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&p, path.c_str()))
        return im;
    p.format = PNG_FORMAT_RGBA;
    im.px.resize(PNG_IMAGE_SIZE(p));
    if (!png_image_finish_read(&p, NULL, im.px.data(), 0, NULL)) {
        im.px.clear();
        return im;
    }
    im.w = (int)p.width;
    im.h = (int)p.height;
    return im;
}

// Whether `pic` stands whole, pixel for pixel (within `tol` per channel),
// somewhere in `shot`.
static int shows_picture(const rgba_image &shot, const rgba_image &pic, int tol)
{
    auto near = [&](int sx, int sy, int px, int py) {
        const unsigned char *a = &shot.px[((size_t)sy * shot.w + sx) * 4], *b = &pic.px[((size_t)py * pic.w + px) * 4];
        // A transparent pixel (the mask colour) shows what lies under it.
        return b[3] == 0 || (abs(a[0] - b[0]) <= tol && abs(a[1] - b[1]) <= tol && abs(a[2] - b[2]) <= tol);
    };
    for (int y = 0; y + pic.h <= shot.h; y++)
        for (int x = 0; x + pic.w <= shot.w; x++) {
            if (!near(x, y, 0, 0) || !near(x + pic.w / 2, y + pic.h / 2, pic.w / 2, pic.h / 2))
                continue;
            int ok = 1;
            for (int py = 0; ok && py < pic.h; py++)
                for (int px = 0; ok && px < pic.w; px++)
                    ok = near(x + px, y + py, px, py);
            if (ok)
                return 1;
        }
    return 0;
}

class Site : public ::testing::Test {
protected:
    static std::string site;
    static ex_reader_issue reader;
    static void SetUpTestSuite()
    {
        site = ex_temp_dir("export_site") + "/demo";
        std::string err;
        ASSERT_EQ(ex_run(ex_mkzin + " export --html " + ex_quote(site) + " " + ex_quote(ex_demo), nullptr, &err), 0) << err;
        reader = ex_read_issue(ex_demo);
    }
};
std::string Site::site;
ex_reader_issue Site::reader;

// The index as Chromium reads it: the reader's plain text, word for word;
// one of its links followed leads to the article it names, whose text is
// again the reader's.
TEST_F(Site, IndexReadsAsTheReaderAndALinkIsFollowed)
{
    ex_page index = open_page(site + "/index.html");
    ASSERT_TRUE(index.parsed);
    EXPECT_EQ(index.article, "index.htm");
    EXPECT_EQ(index.text, reader.plain["index.htm"]);
    // The link "Gallery": its target, resolved against the index as a browser does.
    std::string dom;
    ASSERT_EQ(chromium("--dump-dom " + ex_quote("file://" + site + "/index.html"), &dom), 0);
    size_t at = dom.find(">Gallery</a>");
    ASSERT_NE(at, std::string::npos) << dom;
    size_t href = dom.rfind("href=\"", at);
    ASSERT_NE(href, std::string::npos);
    std::string target = dom.substr(href + 6, dom.find('"', href + 6) - href - 6);
    EXPECT_EQ(target.find('/'), std::string::npos) << "a relative link: " << target;
    ex_page gallery = open_page(site + "/" + target);
    EXPECT_EQ(gallery.article, "gallery.htm");
    EXPECT_EQ(gallery.text, reader.plain["gallery.htm"]);
}

// The four Polish articles, each in its own code page, show the same
// letters; the plain text is the reader's.
TEST_F(Site, PolishLettersOfEveryCodePage)
{
    for (const char *a : { "pl_maz", "pl_852", "pl_win", "pl_iso", "polish" }) {
        ex_page p = open_page(site + "/" + a + ".html");
        ASSERT_TRUE(p.parsed) << a;
        EXPECT_NE(p.raw_text.find("Zażółć gęślą jaźń"), std::string::npos) << a << ": " << p.raw_text;
        EXPECT_EQ(p.text, reader.plain[std::string(a) + ".htm"]) << a;
    }
}

// The gallery's pictures are drawn: each bitmap stands pixel for pixel in
// Chromium's screenshot, and each JPEG close to it.
TEST_F(Site, PicturesAreShown)
{
    std::string shot = ex_temp_dir("export_shot") + "/gallery.png", out;
    ASSERT_EQ(chromium("--window-size=800,1000 --hide-scrollbars --screenshot=" + ex_quote(shot) + " " +
                       ex_quote("file://" + site + "/gallery.html"), &out), 0) << out;
    rgba_image s = read_png(shot);
    ASSERT_GT(s.w, 0);
    ex_page g = ex_parse_page(ex_read(site + "/gallery.html"), 1);
    ASSERT_GE(g.imgs.size(), 4u);
    int jpegs = 0, bitmaps = 0;
    for (const std::string &src : g.imgs) {
        if (src.size() > 4 && src.substr(src.size() - 4) == ".png") {
            rgba_image pic = read_png(site + "/" + src);
            ASSERT_GT(pic.w, 0) << src;
            EXPECT_TRUE(shows_picture(s, pic, 2)) << src << " is not in the screenshot";
            bitmaps++;
        } else {
            // A JPEG: Chromium's decoder rounds otherwise than ours; its
            // picture converted by ImageMagick stands within a few levels.
            std::string png = shot + "." + std::to_string(jpegs) + ".png";
            ASSERT_EQ(ex_run("convert " + ex_quote(site + "/" + src) + " " + ex_quote(png)), 0);
            rgba_image pic = read_png(png);
            EXPECT_TRUE(shows_picture(s, pic, 12)) << src << " is not in the screenshot";
            jpegs++;
        }
    }
    EXPECT_GE(bitmaps, 2);
    EXPECT_GE(jpegs, 2);
}

// The site wears the reader's skin: its text and link colours, and the
// text area's part of its page background, pixel for pixel.
TEST_F(Site, WearsTheSkin)
{
    std::string css = ex_read(site + "/style.css");
    EXPECT_NE(css.find("color: #ffffff; background: #000 url(\"pictures/skin_background.png\")"), std::string::npos) << css;
    EXPECT_NE(css.find("a { color: #51e2ef; }"), std::string::npos);
    rgba_image bg = read_png(site + "/pictures/skin_background.png");
    DATAFILE *skin = load_checked_datafile((std::string(PAGINOR_APP_DIR) + "/SKINS/50deroz.skn").c_str());
    ASSERT_TRUE(skin);
    BITMAP *page = datafile_picture(&skin[3]);   // the page background's slot
    ASSERT_TRUE(page);
    ASSERT_EQ(bg.w, 623);   // the text area's bitmap: from (8, 100), 631 - 8 by 395 - 100
    ASSERT_EQ(bg.h, 295);
    int differ = 0;
    for (int y = 0; y < bg.h; y += 7)
        for (int x = 0; x < bg.w; x += 5) {
            int c = getpixel(page, 8 + x, 100 + y), depth = bitmap_color_depth(page);
            const unsigned char *p = &bg.px[((size_t)y * bg.w + x) * 4];
            differ += p[0] != getr_depth(depth, c) || p[1] != getg_depth(depth, c) || p[2] != getb_depth(depth, c);
        }
    EXPECT_EQ(differ, 0);
    unload_datafile(skin);
}

// The site of the issue made from real pages: its index and an article
// it links to read as the reader's plain text.
TEST(RealSite, IndexAndAnArticleReadAsTheReader)
{
    std::string zin = ex_real_issue();
    ASSERT_FALSE(zin.empty());
    std::string site = ex_temp_dir("export_realsite") + "/manual", err;
    ASSERT_EQ(ex_run(ex_mkzin + " export --html " + ex_quote(site) + " " + ex_quote(zin), nullptr, &err), 0) << err;
    ex_reader_issue reader = ex_read_issue(zin);
    ex_page index = open_page(site + "/index.html");
    ASSERT_TRUE(index.parsed);
    EXPECT_EQ(index.text, reader.plain["index.htm"]);
    ASSERT_FALSE(index.hrefs.empty());
    std::string first = index.hrefs[0];
    ex_page article = open_page(site + "/" + first.substr(0, first.find('#')));
    ASSERT_TRUE(article.parsed) << first;
    ASSERT_FALSE(article.article.empty());
    EXPECT_EQ(article.text, reader.plain[article.article]);
    EXPECT_GT(article.text.size(), 100u);
}
