// Tests of the pictures mkzin makes: real photographs from Debian's
// mate-backgrounds (progressive, Exif, both, a PNG) and pictures made here
// (GIF, WebP, TIFF, transparent PNG, an Exif-rotated photo) each become an
// object under its own name that the reader's decoder shows; lossless
// rewrites decode to the same pixels as the original; a rotated photo
// stands upright; wide pictures are scaled to the text area unless kept.
#include <gtest/gtest.h>
#include <errno.h>
#include <map>
#include <unistd.h>
#include <stdlib.h>
#include <string.h>
#include <allegro.h>
#include "authoring.h"
#include "issue/datacheck.h"
#include "issue/jpeg.h"

namespace {

const std::string backgrounds = "/usr/share/backgrounds/mate";

class Pictures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_depth(32);
        set_color_conversion(COLORCONV_TOTAL);
    }
    void SetUp() override { dir = temp_dir("pictures_test"); }
    void TearDown() override { run("rm -rf " + quote(dir)); }

    // Builds `folder` (with `opts`) and returns the unpacked datafile's path.
    std::string build(const std::string &folder, const std::string &opts, std::string *log)
    {
        std::string zin = folder + ".zin", dat = folder + ".dat";
        EXPECT_EQ(run(mkzin + " " + opts + " -i pics -o " + quote(zin) + " " + quote(folder), log), 0) << *log;
        EXPECT_EQ(run("bzip2 -dc " + quote(zin) + " > " + quote(dat)), 0);
        return dat;
    }
    std::string dir;
};

// The objects of a datafile as stored: name to (type, bytes).
struct stored {
    int type;
    std::string bytes;
};

unsigned long be32(const std::string &s, size_t at)
{
    return (unsigned long)(unsigned char)s[at] << 24 | (unsigned char)s[at + 1] << 16 |
           (unsigned char)s[at + 2] << 8 | (unsigned char)s[at + 3];
}

// The objects of an uncompressed datafile as its bytes hold them, read
// here without Allegro: a JPEG object is its file's bytes.
std::map<std::string, stored> stored_objects(const std::string &dat)
{
    std::map<std::string, stored> m;
    std::string f = read_file(dat);
    if (f.size() < 12 || f.compare(0, 8, "slh.ALL.") != 0)
        return m;
    unsigned long count = be32(f, 8);
    size_t at = 12;
    for (unsigned long i = 0; i < count && at + 12 <= f.size(); i++) {
        std::string name;
        while (f.compare(at, 4, "prop") == 0) {
            std::string prop = f.substr(at + 4, 4);
            unsigned long len = be32(f, at + 8);
            if (prop == "NAME")
                name = f.substr(at + 12, len);
            at += 12 + len;
        }
        int type = (int)be32(f, at);
        unsigned long size = be32(f, at + 4);
        m[name] = { type, f.substr(at + 12, size) };
        at += 12 + size;
    }
    return m;
}

// Pixels as libjpeg-turbo's djpeg decodes a JPEG: "W H" then RGB bytes.
std::string djpeg_pixels(const std::string &jpeg_path)
{
    std::string out;
    run("djpeg -dct int -pnm " + quote(jpeg_path), &out);
    return out;
}

// Writes a JPEG with an Exif segment that holds only `orientation`, put
// after the JFIF header of `jpeg`.
std::string with_exif_orientation(const std::string &jpeg, int orientation)
{
    std::string tiff = std::string("MM\0*\0\0\0\x08", 8) + std::string("\0\x01", 2) +  // one entry
                       std::string("\x01\x12\0\x03\0\0\0\x01", 8) + std::string(1, '\0') +
                       std::string(1, (char)orientation) + std::string("\0\0", 2) + std::string(4, '\0');
    std::string body = std::string("Exif\0\0", 6) + tiff;
    size_t len = body.size() + 2;
    std::string app1 = std::string("\xFF\xE1", 2) + (char)(len >> 8) + (char)(len & 255) + body;
    size_t after_app0 = 2;
    if ((unsigned char)jpeg[2] == 0xFF && (unsigned char)jpeg[3] == 0xE0)
        after_app0 = 4 + (((unsigned char)jpeg[4] << 8) | (unsigned char)jpeg[5]);
    return jpeg.substr(0, after_app0) + app1 + jpeg.substr(after_app0);
}

TEST_F(Pictures, RealPhotographsShowUnderTheirNamesAndLosslessRewritesKeepThePixels)
{
    std::string folder = dir + "/issue", log;
    ASSERT_EQ(run("mkdir -p " + quote(folder)), 0);
    struct { const char *file; const char *kind; } photos[] = {
        { "nature/FreshFlower.jpg", "progressive" },
        { "nature/Dune.jpg", "Exif" },
        { "nature/GreenMeadow.jpg", "progressive with Exif" },
        { "nature/Wood.jpg", "Exif without JFIF" },
    };
    for (auto &p : photos)
        ASSERT_EQ(run("cp " + quote(backgrounds + "/" + p.file) + " " + quote(folder)), 0) << p.file;
    write_file(folder + "/index.htm", "<BODY><IMG SRC=\"FreshFlower.jpg\"></BODY>");
    std::string dat = build(folder, "-k", &log);
    auto raw = stored_objects(dat);
    for (auto &p : photos) {
        std::string name = strrchr(p.file, '/') + 1;
        ASSERT_EQ(raw.count(name), 1u) << name << "\n" << log;
        EXPECT_EQ(raw[name].type, DAT_JPG) << name;
        // The original file is refused by the reader; the object is not.
        std::string original = read_file(folder + "/" + name);
        BITMAP *orig = load_memory_jpg((const unsigned char *)original.data(), (long)original.size(), NULL);
        EXPECT_EQ(orig, nullptr) << name << " (" << p.kind << ") should be one the reader refuses";
        if (orig)
            destroy_bitmap(orig);
        EXPECT_NE(log.find(name + ": rewritten losslessly"), std::string::npos) << log;
        std::string rewritten = dir + "/" + name + ".object.jpg";
        write_file(rewritten, raw[name].bytes);
        std::string a = djpeg_pixels(folder + "/" + name), b = djpeg_pixels(rewritten);
        ASSERT_GT(a.size(), 100000u) << name;
        EXPECT_TRUE(a == b) << name << " (" << p.kind << "): the rewrite decodes to other pixels";
    }
    // Through the reader's own loader every picture shows, at full size (-k).
    register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
    DATAFILE *d = load_checked_datafile(dat.c_str());
    ASSERT_NE(d, nullptr);
    struct { const char *name; int w, h; } sizes[] = {
        { "FreshFlower.jpg", 1600, 1203 }, { "Dune.jpg", 1680, 1050 }, { "GreenMeadow.jpg", 1280, 1024 },
        { "Wood.jpg", 2560, 1920 },
    };
    for (auto &s : sizes) {
        DATAFILE *o = find_datafile_object(d, s.name);
        ASSERT_NE(o, nullptr) << s.name;
        BITMAP *b = datafile_picture(o);
        ASSERT_NE(b, nullptr) << s.name << " does not show in the reader";
        EXPECT_EQ(b->w, s.w) << s.name;
        EXPECT_EQ(b->h, s.h) << s.name;
    }
    unload_datafile(d);
}

TEST_F(Pictures, AnExifRotatedPhotoStandsUprightWithTheSamePixels)
{
    std::string folder = dir + "/issue", log;
    ASSERT_EQ(run("mkdir -p " + quote(folder)), 0);
    // A part of a real photograph, cut on block edges, stored turned a
    // quarter to the left with an Exif orientation saying "turn right".
    std::string upright = dir + "/upright.jpg", stored_turned = dir + "/turned.jpg";
    ASSERT_EQ(run("jpegtran -copy none -crop 320x240+0+0 " + quote(backgrounds + "/nature/Dune.jpg") + " > " +
                  quote(upright)), 0);
    ASSERT_EQ(run("jpegtran -copy none -rotate 270 " + quote(upright) + " > " + quote(stored_turned)), 0);
    write_file(folder + "/turned.jpg", with_exif_orientation(read_file(stored_turned), 6));
    write_file(folder + "/index.htm", "<BODY><IMG SRC=\"turned.jpg\"></BODY>");
    std::string dat = build(folder, "", &log);
    auto raw = stored_objects(dat);
    ASSERT_EQ(raw.count("turned.jpg"), 1u) << log;
    EXPECT_NE(log.find("turned.jpg: rewritten losslessly as a baseline JPEG without extra segments, turned upright"),
              std::string::npos) << log;
    std::string object = dir + "/object.jpg";
    write_file(object, raw["turned.jpg"].bytes);
    std::string a = djpeg_pixels(upright), b = djpeg_pixels(object), turned = djpeg_pixels(stored_turned);
    EXPECT_EQ(a.substr(0, 10), "P6\n320 240");
    EXPECT_EQ(turned.substr(0, 10), "P6\n240 320");
    EXPECT_TRUE(a == b) << "the photo does not stand upright with its own pixels";
    BITMAP *shown = load_memory_jpg((const unsigned char *)raw["turned.jpg"].bytes.data(),
                                    (long)raw["turned.jpg"].bytes.size(), NULL);
    ASSERT_NE(shown, nullptr) << "the reader refuses the rewrite";
    EXPECT_EQ(shown->w, 320);
    EXPECT_EQ(shown->h, 240);
    destroy_bitmap(shown);
}

TEST_F(Pictures, MadePicturesOfEveryKindShowAndWideOnesAreScaledUnlessKept)
{
    std::string folder = dir + "/issue", log;
    ASSERT_EQ(run("mkdir -p " + quote(folder)), 0);
    struct { std::string make; const char *name; int w, h; } made[] = {
        { "convert -size 120x80 gradient:red-blue", "grad.gif", 120, 80 },
        { "convert -size 300x200 plasma:fractal -seed 3", "plasma.webp", 300, 200 },
        { "convert -size 200x100 pattern:checkerboard", "check.tif", 200, 100 },
        { "convert -size 900x300 xc:orange", "wide.png", 616, 205 },
        { "convert -size 200x100 gradient:yellow-navy -depth 8", "exact.png", 200, 100 },
        // 1600x1200: as high as the shipped skin's text area (295 pixels).
        { "cp " + backgrounds + "/abstract/Spring.png", "Spring.png", 393, 295 },
        { "convert -size 200x900 xc:teal", "tall.png", 66, 295 },
        { "convert -size 64x48 xc:gray50 -quality 90", "plain.jpg", 64, 48 },
    };
    for (auto &m : made) {
        std::string out;
        ASSERT_EQ(run(m.make + " " + quote(folder + "/" + m.name), &out), 0) << out;
    }
    // A PNG with a transparent half: the reader draws the mask colour as nothing.
    std::string out;
    ASSERT_EQ(run("convert -size 40x20 xc:none -fill '#10e020' -draw 'rectangle 0,0 19,19' PNG32:" +
                  quote(folder + "/half.png"), &out), 0) << out;
    ASSERT_EQ(run("cp " + quote(backgrounds + "/nature/FreshFlower.jpg") + " " + quote(folder)), 0);
    write_file(folder + "/index.htm", "<BODY>pictures</BODY>");
    std::string dat = build(folder, "", &log);
    register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
    DATAFILE *d = load_checked_datafile(dat.c_str());
    ASSERT_NE(d, nullptr) << log;
    for (auto &m : made) {
        DATAFILE *o = find_datafile_object(d, m.name);
        ASSERT_NE(o, nullptr) << m.name << "\n" << log;
        BITMAP *b = datafile_picture(o);
        ASSERT_NE(b, nullptr) << m.name << " does not show";
        EXPECT_EQ(b->w, m.w) << m.name;
        EXPECT_EQ(b->h, m.h) << m.name;
    }
    BITMAP *flower = datafile_picture(find_datafile_object(d, "FreshFlower.jpg"));
    ASSERT_NE(flower, nullptr);
    EXPECT_EQ(flower->w, 393);
    EXPECT_EQ(flower->h, 295);
    EXPECT_NE(log.find("FreshFlower.jpg: decoded and written as a baseline JPEG 393x295, scaled from 1600"),
              std::string::npos) << log;
    // The baseline JPEG the reader takes is stored byte for byte.
    unload_datafile(d);
    auto raw = stored_objects(dat);
    EXPECT_TRUE(raw["plain.jpg"].bytes == read_file(folder + "/plain.jpg"));
    EXPECT_EQ(log.find("plain.jpg:"), std::string::npos) << "an acceptable JPEG is left alone\n" << log;
    d = load_checked_datafile(dat.c_str());
    // A PNG becomes a bitmap with the PNG's own pixels.
    std::string rgb;
    ASSERT_EQ(run("convert " + quote(folder + "/exact.png") + " -depth 8 rgb:-", &rgb), 0);
    ASSERT_EQ(rgb.size(), (size_t)200 * 100 * 3);
    BITMAP *exact = datafile_picture(find_datafile_object(d, "exact.png"));
    ASSERT_NE(exact, nullptr);
    int differ = 0;
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 200; x++) {
            int c = getpixel(exact, x, y);
            const unsigned char *p = (const unsigned char *)rgb.data() + ((size_t)y * 200 + x) * 3;
            differ += getr32(c) != p[0] || getg32(c) != p[1] || getb32(c) != p[2];
        }
    EXPECT_EQ(differ, 0);
    BITMAP *half = datafile_picture(find_datafile_object(d, "half.png"));
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(getpixel(half, 5, 5), makecol32(0x10, 0xe0, 0x20));
    EXPECT_EQ(getpixel(half, 30, 5), makecol32(255, 0, 255));
    unload_datafile(d);
    // Kept at their size on request.
    std::string small = dir + "/kept";
    ASSERT_EQ(run("mkdir -p " + quote(small) + " && cp " + quote(folder + "/wide.png") + " " +
                  quote(folder + "/tall.png") + " " + quote(folder + "/FreshFlower.jpg") + " " +
                  quote(folder + "/index.htm") + " " + quote(small)), 0);
    std::string kept = build(small, "-k", &log);
    d = load_checked_datafile(kept.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(datafile_picture(find_datafile_object(d, "wide.png"))->w, 900);
    EXPECT_EQ(datafile_picture(find_datafile_object(d, "tall.png"))->h, 900);
    EXPECT_EQ(datafile_picture(find_datafile_object(d, "FreshFlower.jpg"))->w, 1600);
    unload_datafile(d);
}

TEST_F(Pictures, APictureThatCannotBeReadStopsTheBuildAndSaysWhich)
{
    std::string folder = dir + "/issue", log;
    ASSERT_EQ(run("mkdir -p " + quote(folder)), 0);
    write_file(folder + "/index.htm", "<BODY>x</BODY>");
    write_file(folder + "/zin.cfg", "ident = \"x\"");
    write_file(folder + "/broken.png", "\x89PNG\r\n\x1a\nnot really");
    // A JPEG whose frame header claims 40000 x 40000 pixels: refused before
    // anything allocates for it, stored as it is (the check reports it).
    std::string jpeg;
    ASSERT_EQ(run("convert -size 16x16 xc:blue -quality 80 jpg:-", &jpeg), 0);
    size_t sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    jpeg[sof + 5] = (char)0x9C, jpeg[sof + 6] = 0x40, jpeg[sof + 7] = (char)0x9C, jpeg[sof + 8] = 0x40;
    write_file(folder + "/huge.jpg", jpeg);
    EXPECT_EQ(run(mkzin + " -o " + quote(dir + "/x.zin") + " " + quote(folder), &log), 1);
    EXPECT_NE(log.find("broken.png: not a picture that can be read"), std::string::npos) << log;
    EXPECT_NE(log.find("huge.jpg: not a JPEG that can be decoded; stored as it is"), std::string::npos) << log;
    EXPECT_NE(access((dir + "/x.zin").c_str(), F_OK), 0) << "no issue is left behind";
}

// Pictures above the reader's 16 Mi pixel limit: a real 5640x3172 camera
// photograph and a 5000x4000 bitmap are decoded and scaled to the text
// area; kept at their size (-k) they are refused by name, with the limit,
// and no issue is written.
TEST_F(Pictures, PicturesAboveTheReadersLimitAreScaledDownOrRefusedWhenKept)
{
    std::string folder = dir + "/issue", log;
    ASSERT_EQ(run("mkdir -p " + quote(folder)), 0);
    std::string photo = backgrounds + "/abstract/Elephants_5640x3172.jpg";
    ASSERT_EQ(run("cp " + quote(photo) + " " + quote(folder + "/e.jpg")), 0);
    std::string out;
    ASSERT_EQ(run("convert -size 5000x4000 gradient:red-blue BMP3:" + quote(folder + "/big.bmp"), &out), 0) << out;
    write_file(folder + "/index.htm", "<BODY><IMG SRC=\"e.jpg\"><IMG SRC=\"big.bmp\"></BODY>");
    std::string dat = build(folder, "", &log);
    EXPECT_NE(log.find("e.jpg: decoded and written as a baseline JPEG 525x295, scaled from 5640"),
              std::string::npos) << log;
    EXPECT_NE(log.find("big.bmp: decoded and written as a 24-bit bitmap 369x295, scaled from 5000"),
              std::string::npos) << log;
    register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
    DATAFILE *d = load_checked_datafile(dat.c_str());
    ASSERT_NE(d, nullptr) << log;
    struct { const char *name; int w, h; } sizes[] = { { "e.jpg", 525, 295 }, { "big.bmp", 369, 295 } };
    for (auto &s : sizes) {
        DATAFILE *o = find_datafile_object(d, s.name);
        ASSERT_NE(o, nullptr) << s.name << "\n" << log;
        BITMAP *b = datafile_picture(o);
        ASSERT_NE(b, nullptr) << s.name << " does not show";
        EXPECT_EQ(b->w, s.w) << s.name;
        EXPECT_EQ(b->h, s.h) << s.name;
    }
    // The photograph's own pixels, scaled: its middle is not one flat colour.
    BITMAP *e = datafile_picture(find_datafile_object(d, "e.jpg"));
    ASSERT_NE(e, nullptr);
    EXPECT_NE(getpixel(e, 100, 147), getpixel(e, 450, 147));
    unload_datafile(d);
    EXPECT_LT(read_file(folder + ".zin").size(), read_file(photo).size() / 10) << "the original was stored";
    // Kept at their size both are above the limit: refused, named, no issue.
    std::string kept = dir + "/kept.zin";
    EXPECT_EQ(run(mkzin + " -k -o " + quote(kept) + " " + quote(folder), &log), 1) << log;
    for (const char *name : { "e.jpg: 5640x3172 pixels", "big.bmp: 5000x4000 pixels" })
        EXPECT_NE(log.find(std::string(name) + ", more than the 16 million (16777216 pixels) the reader shows"),
                  std::string::npos) << name << "\n" << log;
    EXPECT_NE(access(kept.c_str(), F_OK), 0) << "no issue is left behind";
}

}  // namespace
