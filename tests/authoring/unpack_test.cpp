// Tests of mkzin unpack: every object of an issue back to a file, and the
// folder built again gives an issue whose objects load identically through
// the reader's loader: on the demo issue and on an issue made with each
// compression setting.
#include <gtest/gtest.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <allegro.h>
#include "authoring.h"
#include "issue/datacheck.h"
#include "issue/jpeg.h"

namespace {

class MkzinUnpack : public ::testing::Test {
protected:
    // Runs once, before any test of the suite loads an issue. Allegro picks an object's loader by
    // its type while it reads the datafile, so the JPEG loader has to be registered before the
    // first load. SYSTEM_NONE needs no display.
    static void SetUpTestSuite()
    {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_depth(32);
        set_color_conversion(COLORCONV_TOTAL);
        register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
    }
    void SetUp() override { dir = temp_dir("unpack_test"); }
    // Runs after a failed ASSERT as well, so a test that stops halfway still removes its folder.
    void TearDown() override { run("rm -rf " + quote(dir)); }
    std::string dir;
};

// Hands back `dat` so that the call can stand inside a load. The shell empties the target first,
// so a later call may reuse the same name; the exit status is not looked at here.
std::string unpacked(const std::string &zin, const std::string &dat)
{
    std::string out;
    run("bzip2 -dc " + quote(zin) + " > " + quote(dat), &out);
    return dat;
}

// What differs between the objects of two issues as the reader loads them:
// names, order, types, data bytes, and picture pixels.
std::string differences(const std::string &a_zin, const std::string &b_zin, const std::string &tmp)
{
    DATAFILE *a = load_checked_datafile(unpacked(a_zin, tmp + "/a.dat").c_str());
    DATAFILE *b = load_checked_datafile(unpacked(b_zin, tmp + "/b.dat").c_str());
    if (!a || !b)
        return "an issue does not load";
    std::string diff;
    int i = 0;
    // Objects are paired by position, up to the end marker of the shorter list. With 3 objects
    // against 4 the loop stops at i = 3, where only one side is at DAT_END, and the test after the
    // loop reports it.
    for (; a[i].type != DAT_END && b[i].type != DAT_END; i++) {
        std::string an = get_datafile_property(&a[i], DAT_NAME), bn = get_datafile_property(&b[i], DAT_NAME);
        // Contents are compared only for a pair that agrees in name and type. When the line shows
        // the same name twice, it is the types that differ. One object too many in the middle
        // shifts each later pair.
        if (an != bn || a[i].type != b[i].type) {
            diff += "object " + std::to_string(i) + ": " + an + " against " + bn + "\n";
            continue;
        }
        int aw, ah, ad, bw, bh, bd;
        // Pictures are compared by size and pixels. Anything else is compared by size, and by its
        // bytes only when it is DAT_DATA.
        if (datafile_picture_size(&a[i], &aw, &ah, &ad)) {
            if (!datafile_picture_size(&b[i], &bw, &bh, &bd) || aw != bw || ah != bh) {
                diff += an + ": another picture size\n";
                continue;
            }
            BITMAP *pa = datafile_picture(&a[i]);
            // The first picture is copied before the second is asked for, so the comparison does
            // not need `pa` to outlive that call.
            BITMAP *ca = pa ? create_bitmap_ex(32, aw, ah) : NULL;
            if (ca)
                blit(pa, ca, 0, 0, 0, 0, aw, ah);
            BITMAP *pb = datafile_picture(&b[i]);
            int differ = 0;
            for (int y = 0; ca && pb && y < ah; y++)
                for (int x = 0; x < aw; x++)
                    differ += getpixel(ca, x, y) != getpixel(pb, x, y);
            // If either picture or the copy is null the loop above is skipped, so "0 pixels
            // differ" means that a picture was not obtained.
            if (!ca || !pb || differ)
                diff += an + ": " + std::to_string(differ) + " pixels differ\n";
            if (ca)
                destroy_bitmap(ca);
        } else if (a[i].size != b[i].size || (a[i].type == DAT_DATA && memcmp(a[i].dat, b[i].dat, a[i].size)))
            diff += an + ": other data\n";
    }
    if (a[i].type != DAT_END || b[i].type != DAT_END)
        diff += "another number of objects\n";
    unload_datafile(a);
    unload_datafile(b);
    return diff;
}

TEST_F(MkzinUnpack, TheDemoComesBackObjectForObject)
{
    std::string out, folder = dir + "/demo";
    ASSERT_EQ(run(mkzin + " unpack " + quote(std::string(PAGINOR_APP_DIR) + "/demo.zin") + " " + quote(folder), &out), 0)
        << out;
    EXPECT_NE(out.find("objects written to"), std::string::npos) << out;
    // The articles and the music are there byte for byte, as files.
    for (const char *article : { "index.htm", "story.htm", "pl_maz.htm", "zin.cfg" }) {
        std::string source = read_file(std::string(PAGINOR_SOURCE_DIR) + "/data/demo/issue/" + article);
        // Two empty strings would compare equal, so an empty source must fail here first.
        EXPECT_FALSE(source.empty()) << article;
        EXPECT_TRUE(read_file(folder + "/" + article) == source) << article << " not byte for byte";
    }
    EXPECT_EQ(read_file(folder + "/music.xm").compare(0, 17, "Extended Module: "), 0);
    // Without -k wide pictures would be scaled to the text area and differ in size from the
    // demo's.
    ASSERT_EQ(run(mkzin + " -c1 -k -o " + quote(dir + "/again.zin") + " " + quote(folder), &out), 0) << out;
    EXPECT_EQ(differences(std::string(PAGINOR_APP_DIR) + "/demo.zin", dir + "/again.zin", dir), "");
}

TEST_F(MkzinUnpack, EachCompressionSettingRoundTrips)
{
    std::string src = dir + "/src", out;
    ASSERT_EQ(run("mkdir -p " + quote(src)), 0);
    write_file(src + "/zin.cfg", "ident = \"trip\"\n");
    write_file(src + "/index.htm", "<HTML><BODY>Index <A HREF=\"second.htm\">next</A><IMG SRC=\"pic.bmp\"></BODY></HTML>");
    write_file(src + "/second.htm", "<BODY>Second <IMG SRC=\"photo.jpg\"> <IMG SRC=\"small.pcx\"></BODY>");
    // The explicit length counts 11 + 3 + 6 = 20 bytes, three of them not plain text.
    write_file(src + "/notes.txt", std::string("plain text \x01\x02\xff bytes", 20));
    ASSERT_EQ(run("convert -size 31x17 gradient:red-blue BMP3:" + quote(src + "/pic.bmp"), &out), 0) << out;
    ASSERT_EQ(run("convert -size 20x12 plasma:fractal -seed 5 -colors 16 " + quote(src + "/small.pcx"), &out), 0) << out;
    ASSERT_EQ(run("convert -size 24x24 gradient:green-white " + quote(src + "/mark.tga"), &out), 0) << out;
    // A baseline JPEG is stored as it is, which the byte comparison below relies on.
    ASSERT_EQ(run("convert -size 48x32 plasma:fractal -seed 7 ppm:- | cjpeg -baseline > " + quote(src + "/photo.jpg"),
                  &out), 0) << out;
    ASSERT_EQ(run("convert -size 40x30 xc:none -fill red -draw 'circle 20,15 20,5' PNG32:" + quote(src + "/round.png"),
                  &out), 0) << out;
    ASSERT_EQ(run(std::string(PAGINOR_BINARY_DIR) + "/bin/mkxm " + quote(src + "/music.xm") + " 1", &out), 0) << out;
    // The pictures are all narrower than the text area, so no -k is needed. Each setting gets its
    // own file names, and nothing is left over from the round before.
    for (int c = 0; c <= 2; c++) {
        std::string cs = std::to_string(c);
        std::string zin = dir + "/issue" + cs + ".zin", folder = dir + "/unpacked" + cs, again = dir + "/again" + cs + ".zin";
        ASSERT_EQ(run(mkzin + " -c" + cs + " -o " + quote(zin) + " " + quote(src), &out), 0) << out;
        ASSERT_EQ(run(mkzin + " unpack " + quote(zin) + " " + quote(folder), &out), 0) << out;
        EXPECT_EQ(read_file(folder + "/photo.jpg"), read_file(src + "/photo.jpg")) << "JPEG not byte for byte";
        EXPECT_EQ(read_file(folder + "/notes.txt"), read_file(src + "/notes.txt"));
        EXPECT_EQ(read_file(folder + "/music.xm"), read_file(src + "/music.xm"));
        // Rebuilt with the same setting, from the unpacked files alone.
        ASSERT_EQ(run(mkzin + " -c" + cs + " -o " + quote(again) + " " + quote(folder), &out), 0) << out;
        EXPECT_EQ(differences(zin, again, dir), "") << "compression " << cs;
    }
    // A file that is no issue is said so.
    EXPECT_EQ(run(mkzin + " unpack " + quote(dir + "/none.zin") + " " + quote(dir + "/x"), &out), 1);
    EXPECT_NE(out.find("no file"), std::string::npos) << out;
}

}  // namespace
