// Tests of the authoring check: the demo issue passes, and a small issue with
// one of every kind of mistake gets each reported and a non-zero exit.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include <sys/wait.h>

static const std::string bin = PAGINOR_BINARY_DIR;
static const std::string mkzin = bin + "/tools/mkzin/mkzin";

static std::string temp_dir()
{
    char tmpl[] = "/tmp/zincheck_test_XXXXXX";
    return mkdtemp(tmpl);
}

static void write(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Runs `cmd`, returns its exit code; its output goes to *out.
static int run(const std::string &cmd, std::string *out)
{
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    out->clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out->append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AuthoringCheck, DemoIssueHasNoProblems)
{
    std::string out;
    int rc = run(mkzin + " check " + PAGINOR_APP_DIR + "/demo.zin", &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("summary: 0 errors, 0 notes (12 articles"), std::string::npos) << out;
    EXPECT_NE(out.find("link index.htm -> STORY.HTM"), std::string::npos) << out;
    EXPECT_NE(out.find("music.xm"), std::string::npos) << out;
}

// Counts how often `needle` stands in `hay`.
static int count_of(const std::string &hay, const std::string &needle)
{
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        n++;
    return n;
}

TEST(AuthoringCheck, ErrorsAndNotesComeApartWithCountsFirstPlacesAndASummary)
{
    std::string dir = temp_dir(), issue = dir + "/broken";
    ASSERT_EQ(system(("mkdir -p " + issue).c_str()), 0);
    write(issue + "/zin.cfg", "name = \"broken\"\n");                    // no ident keyword
    write(issue + "/music.xm", "this is not a module");
    write(issue + "/index.htm",
          "<HTML><BODY>\n"
          "<A HREF=\"there.htm\">a link to nowhere</A><BR>\n"
          "<A HREF=\"nowhere.htm\">another</A><BR>\n"
          "<IMG SRC=\"missing.bmp\"><BR>\n"
          "<IMG SRC=\"DATA/shared.bmp\"><BR>\n"
          "<IMG SRC=pic.bmp><BR>\n"
          "<BLINK>old habits</BLINK><BR/>\n"
          "<FONT CLASS=\"comic12\">no such style</FONT>\n"
          "<MARQUEE>1</MARQUEE><MARQUEE>2</MARQUEE>\n"
          "fish & chips\n"
          "</BODY></HTML>\n");
    ASSERT_EQ(system(("convert -size 16x16 xc:red BMP3:" + issue + "/pic.bmp").c_str()), 0);
    std::string out;
    int rc = run(mkzin + " check " + issue, &out);
    EXPECT_EQ(rc, 1) << out;
    const char *expected[] = {
        "ERROR no ident found",
        "ERROR music the sound layer cannot load: 1 time",
        "ERROR link to a missing article: 2 times, first at index.htm THERE.HTM; index.htm NOWHERE.HTM",
        "ERROR picture not found: 1 time, first at index.htm MISSING.BMP",
        "ERROR picture of the common data file, which is missing: 1 time, first at index.htm DATA/SHARED.BMP",
        "ERROR picture lost: its name is closed by \">\"",
        "note tag ignored by the reader: 6 times, first at index.htm <BLINK>; index.htm </BLINK>; index.htm <MARQUEE>; ...",
        "note <BR/> breaks no line",
        "ERROR font style that does not exist: 1 time, first at index.htm COMIC12",
        "the font styles are: ARIAL14 ARIAL14B",
        "COUR25B COUR25I\n",
        "note an \"&\" that begins no entity",
        "summary: 8 errors, 8 notes (1 articles, 1 pictures, 2 links)\n",
    };
    for (const char *e : expected)
        EXPECT_NE(out.find(e), std::string::npos) << "not reported: " << e << "\n" << out;
    // Errors are listed before notes, each kind once, after the findings
    // one by one, each with its file and line.
    EXPECT_LT(out.rfind("ERROR"), out.find("note "));
    EXPECT_EQ(count_of(out, "\nnote tag ignored by the reader"), 1) << out;
    EXPECT_EQ(count_of(out, ": note: tag ignored by the reader: "), 6) << out;
    for (const char *e : { "/broken/index.htm:2: error: link to a missing article: THERE.HTM\n",
                           "/broken/index.htm:4: error: picture not found: MISSING.BMP\n",
                           "/broken/index.htm:8: error: font style that does not exist: COMIC12\n",
                           "/broken/index.htm:7: note: tag ignored by the reader: <BLINK>\n" })
        EXPECT_NE(out.find(std::string("mkzin: ") + dir + e), std::string::npos) << e << "\n" << out;
    system(("rm -rf " + dir).c_str());
}

// Links to places inside articles: each "#x" is checked against the
// anchors (an A tag's NAME, any tag's ID) of the article it names.
TEST(AuthoringCheck, EveryPlaceALinkNamesIsCheckedAgainstTheAnchorsOfItsArticle)
{
    std::string dir = temp_dir(), issue = dir + "/places";
    ASSERT_EQ(system(("mkdir -p " + issue).c_str()), 0);
    write(issue + "/zin.cfg", "ident = \"places\"\n");
    write(issue + "/index.htm",
          "<HTML><HEAD><META CHARSET=\"UTF-8\"></HEAD><BODY>\n"
          "<A HREF=\"#intro\">to the intro</A> <A HREF=\"#nothing\">to no place</A><BR>\n"
          "<A HREF=\"b.htm#part2\">b, part 2</A> <A HREF=\"b.htm#part9\">b, part 9</A> "
          "<A HREF=\"c.htm#x\">a missing article</A> <A HREF=\"#раздел\">раздел</A><BR>\n"
          "<A NAME=\"intro\"></A>Intro <FONT CLASS=\"ARIAL20B\" ID=\"раздел\">Раздел</FONT>\n"
          "</BODY></HTML>\n");
    // b.htm declares a code page: the UTF-8 index is not drawn in it, so no disagreement is said.
    write(issue + "/b.htm", "<HTML><HEAD><META CHARSET=\"WINDOWS-1250\"></HEAD><BODY><P ID=part2>dw\xB9<BR>"
                            "<A HREF=\"index.htm#intro\">back</A></BODY></HTML>\n");
    std::string out;
    EXPECT_EQ(run(mkzin + " check " + issue, &out), 1) << out;
    const char *expected[] = {
        "link index.htm -> #INTRO",
        "link index.htm -> B.HTM#PART2",
        "ERROR link to a place its article does not mark (the reader opens it at its top): 2 times, first at "
        "index.htm #NOTHING; index.htm B.HTM#PART9",
        "ERROR link to a missing article: 1 time, first at index.htm C.HTM#X",
        "summary: 3 errors, ",
        "(2 articles, 0 pictures, 7 links)\n",
    };
    for (const char *e : expected)
        EXPECT_NE(out.find(e), std::string::npos) << "not reported: " << e << "\n" << out;
    EXPECT_EQ(out.find("declares no code page"), std::string::npos) << out;
    system(("rm -rf " + dir).c_str());
}

// Tags written over lines, with CRLF line ends and tabs, are read whole, as
// the reader reads them: their links and pictures are checked and no tag is
// said to be broken. An "&" in a quoted value is part of it.
TEST(AuthoringCheck, TagsOverSeveralLinesAreCheckedWhole)
{
    std::string dir = temp_dir(), issue = dir + "/lines";
    ASSERT_EQ(system(("mkdir -p " + issue).c_str()), 0);
    write(issue + "/zin.cfg", "ident = \"lines\"\n");
    write(issue + "/index.htm",
          "<HTML><BODY>\r\n<a\r\n   href=\"b.htm\">to b</a> <a\n href=\"nowhere.htm\"\n>lost</a>\r\n"
          "<img\r\n\tsrc=\"missing.bmp\"\r\n alt=\"\"><font\ncolor=\"#102030\">c</font>\r\n"
          "<A HREF=\"b.htm?x=1&amp;y=2\">query</A></BODY></HTML>\r\n");
    write(issue + "/b.htm", "<HTML><BODY>b</BODY></HTML>\r\n");
    std::string out;
    EXPECT_EQ(run(mkzin + " check " + issue, &out), 1) << out;
    const char *expected[] = {
        "link index.htm -> B.HTM\n",
        "/lines/index.htm:3: error: link to a missing article: NOWHERE.HTM\n",
        "/lines/index.htm:6: error: picture not found: MISSING.BMP\n",
        "/lines/index.htm:10: error: link to a missing article: B.HTM?X=1&AMP;Y=2\n",
        "(2 articles, 0 pictures, 3 links)\n",
    };
    for (const char *e : expected)
        EXPECT_NE(out.find(e), std::string::npos) << "not reported: " << e << "\n" << out;
    EXPECT_EQ(out.find("tag broken"), std::string::npos) << out;
    system(("rm -rf " + dir).c_str());
}

TEST(AuthoringCheck, NotesAloneExitZeroAndARefusedJpegInAnIssueIsAnError)
{
    std::string dir = temp_dir(), issue = dir + "/fine";
    ASSERT_EQ(system(("mkdir -p " + issue).c_str()), 0);
    write(issue + "/zin.cfg", "ident = \"fine\"\n");
    write(issue + "/index.htm", "<HTML><BODY><BLINK>only a note</BLINK> text<IMG SRC=\"progressive.jpg\"></BODY></HTML>");
    ASSERT_EQ(system(("convert -size 32x16 xc:blue ppm:- | cjpeg -progressive > " + issue +
                      "/progressive.jpg").c_str()), 0);
    // From the folder the progressive JPEG is rewritten, so only notes remain.
    std::string out;
    EXPECT_EQ(run(mkzin + " check " + issue, &out), 0) << out;
    EXPECT_NE(out.find("progressive.jpg: rewritten losslessly"), std::string::npos) << out;
    EXPECT_NE(out.find("summary: 0 errors, 4 notes"), std::string::npos) << out;
    EXPECT_NE(out.find("note no common data file; no article uses one: 1 time, first at zin.cfg DATA/fine.dat"),
              std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    // Packed as it is (as old tools did), the reader cannot decode it.
    std::string dat = dir + "/raw.dat", zin = dir + "/raw.zin";
    ASSERT_EQ(system(("cd " + issue + " && dat -k -n0 -s1 -t DATA -a " + dat + " index.htm zin.cfg >/dev/null && " +
                      "dat -k -n0 -s1 -t 'JPG ' -a " + dat + " progressive.jpg >/dev/null && bzip2 -c " + dat + " > " +
                      zin).c_str()), 0);
    EXPECT_EQ(run(mkzin + " check " + zin, &out), 1) << out;
    EXPECT_NE(out.find("ERROR a JPEG the reader cannot decode"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR picture the reader cannot decode: 1 time, first at index.htm PROGRESSIVE.JPG"),
              std::string::npos) << out;
    system(("rm -rf " + dir).c_str());
}

TEST(AuthoringCheck, DamagedFilesAndMissingPiecesAreReported)
{
    std::string dir = temp_dir();
    // Each refused with the reason the reader gives for it (what it writes
    // on standard error before "Blad pliku zin."): a bomb stops at the
    // reader's unpacking limit instead of being unpacked whole.
    std::string whole, cut;
    ASSERT_EQ(run("printf 'slh.ALL.' | bzip2 -c", &whole), 0);
    cut = whole.substr(0, whole.size() - 6);
    std::string bomb;
    ASSERT_EQ(run("head -c 272629760 /dev/zero | bzip2 -9 -c", &bomb), 0);   // 260 MB of zeros
    ASSERT_LT(bomb.size(), 1000u);
    struct { const char *name; std::string bytes; const char *reason; } cases[] = {
        { "random.zin", std::string(300, '\x5a'), "not a bzip2 file" },
        { "empty.zin", "", "empty file" },
        { "cut.zin", cut, "cut short" },
        { "bomb.zin", bomb, "too large" },
        { "plain.zin", "slh.ALL.", "not a bzip2 file" },
    };
    for (auto &c : cases) {
        std::string path = dir + "/" + c.name, out;
        write(path, c.bytes);
        EXPECT_EQ(run(mkzin + " check " + path, &out), 1) << c.name;
        EXPECT_NE(out.find(std::string("ERROR the reader refuses the file (") + c.reason +
                           ") and shows \"Blad pliku zin.\": 1 time, first at " + path),
                  std::string::npos) << c.name << "\n" << out;
    }
    std::string out;
    EXPECT_EQ(run(mkzin + " check " + dir + "/not-there.zin", &out), 1) << out;
    EXPECT_NE(out.find("ERROR " + dir + "/not-there.zin: no such file"), std::string::npos) << out;
    EXPECT_EQ(out.find("bzip2"), std::string::npos) << out;
    std::string issue = dir + "/bare";
    ASSERT_EQ(system(("mkdir -p " + issue).c_str()), 0);
    write(issue + "/other.htm", "<BODY>no index, no music, no zin.cfg</BODY>");
    EXPECT_EQ(run(mkzin + " check " + issue, &out), 1) << out;
    for (const char *e : { "ERROR " , "no article index.htm", "zin.cfg missing", "note music.xm missing" })
        EXPECT_NE(out.find(e), std::string::npos) << e << "\n" << out;
    system(("rm -rf " + dir).c_str());
}

// Big-endian 32-bit value, as datafiles store their counts and sizes.
static std::string be32(unsigned v)
{
    return std::string({ (char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v });
}

// A datafile written byte by byte around `objects` (type, name, bytes) and
// packed like an issue.
static void write_raw_issue(const std::string &path, const std::vector<std::vector<std::string>> &objects)
{
    std::string d = "slh.ALL." + be32((unsigned)objects.size());
    for (auto &o : objects)
        d += "propNAME" + be32((unsigned)o[1].size()) + o[1] + o[0] + be32((unsigned)o[2].size()) +
             be32((unsigned)o[2].size()) + o[2];
    write(path + ".dat", d);
    ASSERT_EQ(system(("bzip2 -c " + path + ".dat > " + path).c_str()), 0);
}

// An 8-bit bitmap object's bytes.
static std::string bitmap8(unsigned w, unsigned h)
{
    return std::string({ 0, 8, (char)(w >> 8), (char)w, (char)(h >> 8), (char)h }) + std::string((size_t)w * h, 'p');
}

// Objects the tools never make under the issue's own names, and a bitmap
// Allegro could not allocate: each is reported, and the check itself ends
// normally (it read past such objects, or aborted in Allegro's loader).
TEST(AuthoringCheck, HostileObjectsAreReportedWithoutACrash)
{
    std::string dir = temp_dir();
    std::string index = "<BODY>x</BODY>", cfg = "ident = \"x\"";
    struct {
        const char *name;
        std::vector<std::vector<std::string>> objects;
        const char *expected;
    } cases[] = {
        { "cfg_bitmap.zin", { { "BMP ", "zin.cfg", bitmap8(40, 30) }, { "DATA", "index.htm", index } },
          "zin.cfg that is no bytes" },
        { "music_bitmap.zin",
          { { "DATA", "zin.cfg", cfg }, { "DATA", "index.htm", index }, { "BMP ", "music.xm", bitmap8(1500, 1500) } },
          "music.xm that is no bytes" },
        { "huge_bitmap.zin",
          { { "DATA", "zin.cfg", cfg }, { "DATA", "index.htm", index }, { "BMP ", "big.bmp", bitmap8(23200, 724) } },
          "too large" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_raw_issue(dir + "/" + c.name, c.objects);
        std::string out;
        EXPECT_EQ(run(mkzin + " check " + dir + "/" + c.name, &out), 1) << out;
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    }
    system(("rm -rf " + dir).c_str());
}

// Issues as real tools leave them: objects of the types "TXT " and "XM  "
// are bytes like DATA; no zin.cfg is a note (the reader opens it with an
// empty ident); an 8-bit bitmap without a palette is a note; an issue
// packed by pbzip2 (one stream a block) is read whole.
TEST(AuthoringCheck, RealTypesNoZinCfgEightBitBitmapsAndPbzip2Issues)
{
    std::string dir = temp_dir();
    std::string xm = dir + "/loop.xm";
    ASSERT_EQ(system((std::string(PAGINOR_BINARY_DIR) + "/bin/mkxm " + xm + " 1").c_str()), 0);
    FILE *f = fopen(xm.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string module;
    for (int c; (c = fgetc(f)) != EOF;)
        module.push_back((char)c);
    fclose(f);
    std::string index = "<BODY>x <A HREF=\"story.txt\">story</A></BODY>", cfg = "ident = \"x\"";
    struct {
        const char *name;
        std::vector<std::vector<std::string>> objects;
        int rc;
        const char *expected;
    } cases[] = {
        { "typed.zin",
          { { "TXT ", "zin.cfg", cfg }, { "DATA", "index.htm", index }, { "TXT ", "story.txt", "tekst" },
            { "XM  ", "music.xm", module } },
          0, "summary: 0 errors, 1 note (2 articles, 0 pictures, 1 links): the reader will show everything" },
        { "no_cfg.zin", { { "DATA", "index.htm", index }, { "DATA", "story.txt", "t" }, { "DATA", "music.xm", module } },
          0, "note zin.cfg missing: the reader opens the issue with an empty ident" },
        { "eight_bit.zin",
          { { "DATA", "zin.cfg", cfg }, { "DATA", "index.htm", index }, { "DATA", "story.txt", "t" },
            { "BMP ", "pic.bmp", bitmap8(8, 8) }, { "DATA", "music.xm", module } },
          0, "note 8-bit bitmap without a palette: shown in the default palette's colours (add its palette under its "
             "name): 1 time, first at pic.bmp" },
        { "eight_bit_own.zin",
          { { "DATA", "zin.cfg", cfg }, { "DATA", "index.htm", index }, { "DATA", "story.txt", "t" },
            { "PAL ", "pic.bmp", std::string(1024, '\x20') }, { "BMP ", "pic.bmp", bitmap8(8, 8) },
            { "DATA", "music.xm", module } },
          0, "summary: 0 errors, 1 note (2 articles, 1 pictures, 1 links)" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_raw_issue(dir + "/" + c.name, c.objects);
        std::string out;
        EXPECT_EQ(run(mkzin + " check " + dir + "/" + c.name, &out), c.rc) << out;
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    }
    // Most of the datafile lies after pbzip2's first stream of 100 kB.
    std::string big;
    while (big.size() < 400000)
        big += "Slowa, slowa, slowa: " + std::to_string(big.size() * 7919 % 100003) + "<BR>\n";
    write_raw_issue(dir + "/one_stream.zin", { { "DATA", "big.htm", big }, { "DATA", "zin.cfg", cfg },
                                               { "DATA", "index.htm", "<A HREF=\"big.htm\">big</A>" },
                                               { "DATA", "music.xm", module } });
    std::string packed = dir + "/streams.zin";
    ASSERT_EQ(system(("pbzip2 -1 -b1 -p2 -c " + dir + "/one_stream.zin.dat > " + packed).c_str()), 0);
    std::string head;
    ASSERT_EQ(run("bzip2 -dc " + packed + " | cmp - " + dir + "/one_stream.zin.dat", &head), 0) << head;
    std::string out;
    EXPECT_EQ(run(mkzin + " check " + packed, &out), 0) << out;
    EXPECT_NE(out.find("article big.htm (" + std::to_string(big.size()) + " bytes)"), std::string::npos) << out;
    EXPECT_NE(out.find("summary: 0 errors, 1 note (2 articles, 0 pictures, 1 links)"), std::string::npos) << out;
    system(("rm -rf " + dir).c_str());
}
