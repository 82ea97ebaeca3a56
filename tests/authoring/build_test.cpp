// mkzin build refuses a folder the reader could not open (no zin.cfg, no
// index.htm), says what to add and leaves no issue behind; -i writes the
// zin.cfg, refusing idents that name no file.
#include <gtest/gtest.h>
#include <unistd.h>
#include "authoring.h"

TEST(Build, AFolderWithoutZinCfgOrIndexIsRefusedAndDashIWritesTheIdent)
{
    std::string dir = temp_dir("build_test"), folder = dir + "/issue", zin = dir + "/issue.zin", out;
    ASSERT_EQ(run("mkdir -p " + quote(folder)), 0);
    write_file(folder + "/story.htm", "<BODY>a story</BODY>");
    EXPECT_EQ(run(mkzin + " -o " + quote(zin) + " " + quote(folder), &out), 1) << out;
    EXPECT_NE(out.find("has no zin.cfg: add one holding ident = \"name\" (or build with -i name)"), std::string::npos)
        << out;
    EXPECT_NE(access(zin.c_str(), F_OK), 0) << "an issue was left behind";
    write_file(folder + "/zin.cfg", "ident = \"mag\"\n");
    EXPECT_EQ(run(mkzin + " -o " + quote(zin) + " " + quote(folder), &out), 1) << out;
    EXPECT_NE(out.find("has no index.htm: add the article the reader opens first"), std::string::npos) << out;
    EXPECT_NE(access(zin.c_str(), F_OK), 0);
    // -f builds it all the same (an old issue taken apart).
    EXPECT_EQ(run(mkzin + " -f -o " + quote(zin) + " " + quote(folder), &out), 0) << out;
    remove(zin.c_str());
    write_file(folder + "/index.htm", "<BODY><A HREF=\"story.htm\">story</A></BODY>");
    remove((folder + "/zin.cfg").c_str());
    for (const char *bad : { "a/b", "with space", "quo\"te", "c:d", "x123456789012345678901234567890y" }) {
        EXPECT_EQ(run(mkzin + " -i " + quote(bad) + " -o " + quote(zin) + " " + quote(folder), &out), 1) << bad;
        EXPECT_NE(access((folder + "/zin.cfg").c_str(), F_OK), 0) << bad << " was written";
    }
    ASSERT_EQ(run(mkzin + " -i mymag -o " + quote(zin) + " " + quote(folder), &out), 0) << out;
    EXPECT_EQ(read_file(folder + "/zin.cfg"), "ident = \"mymag\"\n");
    ASSERT_EQ(run(mkzin + " check " + quote(zin), &out), 0) << out;
    EXPECT_NE(out.find("ident mymag (common data file DATA/mymag.dat)"), std::string::npos) << out;
    run("rm -rf " + quote(dir));
}

// The datafile inside a built issue is byte for byte the one Allegro's own
// dat tool makes of the same files (NAME properties, sizes, bitmaps, LZSS
// packing of each object or of the whole file): the format is unchanged.
TEST(Build, TheDatafileIsTheOneAllegrosDatToolMakesOfTheSameFiles)
{
    std::string dir = temp_dir("build_dat_test"), folder = dir + "/issue", out;
    ASSERT_EQ(run("mkdir -p " + quote(folder)), 0);
    write_file(folder + "/zin.cfg", "ident = \"same\"\n");
    write_file(folder + "/index.htm", "<BODY>Index <IMG SRC=\"pic.bmp\"><IMG SRC=\"photo.jpg\"></BODY>");
    write_file(folder + "/story.txt", std::string("bytes \x01\x02\xff of a story"));
    ASSERT_EQ(run("convert -size 31x17 gradient:red-blue BMP3:" + quote(folder + "/pic.bmp"), &out), 0) << out;
    ASSERT_EQ(run("convert -size 48x32 plasma:fractal -seed 7 ppm:- | cjpeg -baseline > " +
                  quote(folder + "/photo.jpg"), &out), 0) << out;
    for (int c = 0; c <= 2; c++) {
        SCOPED_TRACE(c);
        std::string cs = std::to_string(c), zin = dir + "/issue" + cs + ".zin", dat = dir + "/dat" + cs + ".dat";
        ASSERT_EQ(run(mkzin + " -q -c" + cs + " -o " + quote(zin) + " " + quote(folder), &out), 0) << out;
        // The objects in name order, each stretch of one type added at once.
        std::string add = "cd " + quote(folder) + " && dat -k -n0 -s1 -c" + cs + " ";
        ASSERT_EQ(run(add + "-t DATA -a " + quote(dat) + " index.htm >/dev/null && " + add + "-t 'JPG ' -a " +
                      quote(dat) + " photo.jpg >/dev/null && " + add + "-t BMP -a " + quote(dat) +
                      " pic.bmp >/dev/null && " + add + "-t DATA -a " + quote(dat) + " story.txt zin.cfg >/dev/null",
                      &out), 0) << out;
        ASSERT_EQ(run("bzip2 -dc " + quote(zin) + " > " + quote(zin + ".dat"), &out), 0) << out;
        std::string ours = read_file(zin + ".dat"), theirs = read_file(dat);
        EXPECT_GT(ours.size(), 1000u);
        EXPECT_TRUE(ours == theirs) << ours.size() << " bytes against " << theirs.size();
        // One bzip2 stream, as issues always were.
        std::string packed = read_file(zin);
        EXPECT_EQ(packed.compare(0, 3, "BZh"), 0);
        EXPECT_EQ(packed.find("BZh91AY&SY", 4), std::string::npos);
    }
    run("rm -rf " + quote(dir));
}
