// tests/e2e/issue_test.cpp - broken issues, skins and common data files given
// to the real reader: a message and an orderly end, or the reader opens
// without what is broken; never a crash, never a temporary file left behind.
#include <X11/keysym.h>
#include <math.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include <random>

#include <allegro.h>

#include "session.h"
#include "../sanitizer.h"

static const std::vector<std::string> only_cfg = { "zin.cfg" };
// The box that ends the reader over a bad issue says why in the reader's
// own window (the library's box is not used).
static std::string bad_issue_box(const std::string &reason)
{
    return "Cannot open the issue: " + reason + ".";
}

static std::string random_bytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = (char)(gen() & 255);
    return s;
}

// A datafile written byte by byte, for objects that the authoring tools
// would never make: a bitmap or a JPEG under a binary object's name.
struct raw_object {
    const char *type;      // four characters: "DATA", "BMP ", "JPG "
    std::string name;
    std::string body;      // the object's bytes as the file holds them
};

static std::string be32(uint32_t v)
{
    return std::string({ (char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v });
}

static std::string be16(unsigned v)
{
    return std::string({ (char)(v >> 8), (char)v });
}

static std::string raw_datafile(const std::vector<raw_object> &objects)
{
    std::string d = "slh.ALL." + be32((uint32_t)objects.size());
    for (const raw_object &o : objects) {
        d += "prop" + std::string("NAME") + be32((uint32_t)o.name.size()) + o.name;
        d += std::string(o.type, 4) + be32((uint32_t)o.body.size()) + be32((uint32_t)o.body.size()) + o.body;
    }
    return d;
}

// An 8-bit bitmap object's bytes: depth, width, height, one byte a pixel.
static std::string bitmap8(unsigned w, unsigned h)
{
    return be16(8) + be16(w) + be16(h) + std::string((size_t)w * h, (char)7);
}

// The navigation issue's articles around `first`, as raw objects.
static std::vector<raw_object> raw_issue(const std::vector<raw_object> &first)
{
    std::vector<raw_object> objects = first;
    std::string index = "<html><body>\n" + marker_line(index_marker) + "</body></html>\n";
    objects.push_back({ "DATA", "index.htm", index });
    return objects;
}

// Makes the broken issue called `kind` in the tree; returns its path.
static std::string make_bad_issue(const app_tree *t, const std::string &kind)
{
    std::string path = t->root + kind + ".zin";
    if (kind == "missing")
        return path;
    if (kind == "directory") {
        mkdir(path.c_str(), 0755);
        return path;
    }
    if (kind == "empty")
        write_file(path, "");
    if (kind == "random_bytes")
        write_file(path, random_bytes(5000, 1));
    if (kind == "text_file")
        write_file(path, "<html><body>not packed</body></html>\n");
    if (kind == "bzip2_of_random_bytes") {
        write_file(t->root + "noise.bin", random_bytes(5000, 2));
        bzip2_file(t->root + "noise.bin", path);
    }
    if (kind == "bzip2_of_text") {
        write_file(t->root + "text.bin", "ident = \"e2e\"\nthis is no datafile\n");
        bzip2_file(t->root + "text.bin", path);
    }
    if (kind == "bzip2_cut_in_half") {
        std::string whole = t->root + "whole.zin";
        build_issue(whole, navigation_issue());
        std::string bytes = read_file(whole);
        write_file(path, bytes.substr(0, bytes.size() / 2));
    }
    if (kind == "datafile_not_packed") {
        build_datafile(path, navigation_issue());
    }
    std::vector<raw_object> raw;
    // Objects called "zin.cfg" that are no bytes: their size counts
    // the file's bytes, not those of what Allegro made of them.
    if (kind == "zin_cfg_bitmap")
        raw = raw_issue({ { "BMP ", "zin.cfg", bitmap8(40, 30) } });
    if (kind == "zin_cfg_refused_jpeg")
        raw = raw_issue({ { "JPG ", "zin.cfg", "ident = \"e2e\" but no JPEG at all" } });
    // A bitmap above the pixel limit whose bytes are all there.
    if (kind == "bitmap_above_pixel_limit")
        raw = raw_issue({ { "DATA", "zin.cfg", "ident = \"e2e\"" }, { "BMP ", "huge.bmp", bitmap8(4097, 4096) } });
    if (!raw.empty()) {
        write_file(t->root + "raw.dat", raw_datafile(raw));
        bzip2_file(t->root + "raw.dat", path);
    }
    return path;
}

// The kind of broken issue and the reason the reader gives on standard error.
struct bad_issue_case {
    const char *kind;
    const char *reason;
};

class BadIssue : public ReaderTest, public ::testing::WithParamInterface<bad_issue_case> {};

TEST_P(BadIssue, ShowsOneMessageAndEndsWithOne)
{
    prepare();
    std::string zin = make_bad_issue(&tree, GetParam().kind);
    run({ zin });
    EXPECT_TRUE(take_message_box(bad_issue_box(GetParam().reason))) << "no box saying why";
    ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS)) << "the reader did not end";
    EXPECT_EQ(reader_signal(&reader), 0);
    EXPECT_EQ(reader_exit_code(&reader), 1);
    EXPECT_TRUE(recorded_messages(&tree).empty());
    EXPECT_EQ(save_files(&tree), only_cfg);
    // One line on standard error names the file and the reason; nothing
    // else is there (a sanitizer build would report on it).
    std::string err = reader_stderr(&reader);
    EXPECT_EQ(err, "Paginor: " + zin + ": " + GetParam().reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, BadIssue,
                         ::testing::Values(bad_issue_case{ "missing", "no such file" },
                                           bad_issue_case{ "empty", "empty file" },
                                           bad_issue_case{ "random_bytes", "not a bzip2 file" },
                                           bad_issue_case{ "text_file", "not a bzip2 file" },
                                           bad_issue_case{ "bzip2_of_random_bytes", "bad datafile" },
                                           bad_issue_case{ "bzip2_of_text", "bad datafile" },
                                           bad_issue_case{ "bzip2_cut_in_half", "cut short" },
                                           bad_issue_case{ "datafile_not_packed", "not a bzip2 file" },
                                           bad_issue_case{ "zin_cfg_bitmap", "no zin.cfg" },
                                           bad_issue_case{ "zin_cfg_refused_jpeg", "no zin.cfg" },
                                           bad_issue_case{ "bitmap_above_pixel_limit", "too large" }),
                         [](const ::testing::TestParamInfo<bad_issue_case> &info) { return info.param.kind; });

// A "music.xm" that is a picture: the issue opens without music, nothing is
// written to SAVE/tmp.xm, and nothing is read past the picture.
TEST_F(ReaderTest, AMusicObjectThatIsAPictureOpensWithoutMusic)
{
    prepare();
    remove_skin();
    std::string dat = tree.root + "raw.dat", zin = tree.root + "pic_music.zin";
    std::vector<raw_object> objects = raw_issue({ { "DATA", "zin.cfg", "ident = \"e2e\"" },
                                                  { "BMP ", "music.xm", bitmap8(1500, 1500) } });
    ASSERT_TRUE(write_file(dat, raw_datafile(objects)));
    ASSERT_TRUE(bzip2_file(dat, zin));
    ASSERT_TRUE(open_issue(zin, builtin_skin, index_marker));
    EXPECT_EQ(save_files(&tree), only_cfg);
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_TRUE(recorded_messages(&tree).empty());
    EXPECT_EQ(reader_stderr(&reader), "");
}

// The address space the process `pid` has now, in bytes; -1 if unknown.
static long long address_space(int pid)
{
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmSize:");
    return at == std::string::npos ? -1 : atoll(status.c_str() + at + 7) * 1024;
}

// An issue with an object that the memory the reader may have cannot hold
// (a sample: Allegro copies it into the heap, where binary data would stay
// in the file's mapping): "Blad pliku zin." with the reason, exit code 1, no
// temporary file; never an abort inside Allegro's loader. The limit is what the reader holds
// with an ordinary issue open, plus less than the object. (Not its peak: the
// unpacking threads' stacks and malloc arenas come and go before the load,
// and would leave room for the object.)
TEST_F(ReaderTest, AnObjectBeyondTheMemoryLimitIsRefused)
{
    prepare();
    remove_skin();
    const long long object_size = 160LL << 20;
    std::vector<std::string> env;
#if PAGINOR_ASAN
    // The sanitizer reserves far more address space than any limit allows;
    // its own cap makes the allocation fail instead.
    env.push_back("ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=100");
    std::string real = tree.root + "paginor";
#else
    ASSERT_TRUE(open_navigation(builtin_skin));
    long long held = address_space(reader.pid);
    ASSERT_GT(held, 0);
    EXPECT_EQ(quit_with_esc(), 0);
    // The reader itself, run through prlimit by a script in its place.
    std::string real = tree.root + "paginor.bin";
    ASSERT_EQ(rename((tree.root + "paginor").c_str(), real.c_str()), 0);
    ASSERT_TRUE(write_file(tree.root + "paginor", "#!/bin/sh\nexec prlimit --as=" +
                                                      std::to_string(held + object_size / 2) + " -- '" + real +
                                                      "' \"$@\"\n"));
    ASSERT_EQ(chmod((tree.root + "paginor").c_str(), 0755), 0);
#endif
    std::string dat = tree.root + "raw.dat", zin = tree.root + "big.zin";
    std::vector<raw_object> objects = raw_issue({ { "DATA", "zin.cfg", "ident = \"e2e\"" },
                                                  { "SAMP", "big.wav", be16(8) + be16(11025) + be32((uint32_t)object_size) +
                                                                           std::string((size_t)object_size, '\0') } });
    ASSERT_TRUE(write_file(dat, raw_datafile(objects)));
    ASSERT_TRUE(bzip2_file(dat, zin));
    remove(dat.c_str());
    ASSERT_TRUE(start_reader(&reader, &tree, &xs, { zin }, env));
    // Unpacking the 160 MB object is real work: about 4 s on an idle
    // machine, past the usual bound when the whole suite runs at once. The
    // bound only has to tell a refusal from a reader that never ends.
    EXPECT_TRUE(wait_until([&] { return reader_stderr(&reader).find("Paginor: ") != std::string::npos; }, 6 * WAIT_MS));
    EXPECT_TRUE(take_message_box(bad_issue_box("out of memory"), true));
    ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
    EXPECT_EQ(reader_signal(&reader), 0);
    EXPECT_EQ(reader_exit_code(&reader), 1);
    EXPECT_TRUE(recorded_messages(&tree).empty());
    std::string err = reader_stderr(&reader);
#if PAGINOR_ASAN
    // The sanitizer says so when an allocation returns NULL as asked.
    size_t warning = err.find("WARNING: AddressSanitizer failed to allocate");
    if (warning != std::string::npos) {
        size_t start = err.rfind('\n', warning);
        start = start == std::string::npos ? 0 : start + 1;
        err.erase(start, err.find('\n', warning) + 1 - start);
    }
#endif
    EXPECT_EQ(err, "Paginor: " + zin + ": out of memory\n");
    EXPECT_EQ(save_files(&tree), only_cfg);
    (void)real;
}

// Bytes flipped inside a real issue's datafile, packed again: the reader
// refuses the issue with the message, or opens it; it never crashes.
class FlippedIssue : public ReaderTest, public ::testing::WithParamInterface<int> {};

TEST_P(FlippedIssue, RefusedWithMessageOrOpened)
{
    prepare();
    std::string dat = tree.root + "nav.dat";
    ASSERT_TRUE(build_issue(tree.root + "nav.zin", navigation_issue(), dat));
    std::string clean = read_file(dat);
    // The module is the last object; flips stay before it, so a damaged
    // module (whose failure has a path of its own) is not what is tested.
    size_t limit = clean.find("music.xm");
    ASSERT_NE(limit, std::string::npos);
    limit -= 24;
    std::mt19937 gen(1000 + GetParam());
    for (int trial = 0; trial < 4; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::string bytes = clean;
        int flips = 1 + (int)(gen() % 6);
        for (int i = 0; i < flips; i++)
            bytes[8 + gen() % (limit - 8)] ^= (char)(1 + gen() % 255);
        std::string damaged = tree.root + "damaged.dat", zin = tree.root + "damaged.zin";
        ASSERT_TRUE(write_file(damaged, bytes));
        ASSERT_TRUE(bzip2_file(damaged, zin));
        remove(tree.msg_log.c_str());
        run({ zin });
        // A refusal says why on standard error first, then in its box.
        std::string refused = "Paginor: " + zin + ": ";
        if (wait_until([&] { return reader_stderr(&reader).find(refused) != std::string::npos; }, 3000)) {
            std::string err = reader_stderr(&reader);
            std::string reason = err.substr(refused.size(), err.find('\n') - refused.size());
            EXPECT_TRUE(take_message_box(bad_issue_box(reason))) << reason;
            ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
            EXPECT_EQ(reader_signal(&reader), 0);
            EXPECT_EQ(reader_exit_code(&reader), 1);
            EXPECT_TRUE(recorded_messages(&tree).empty());
        } else {
            EXPECT_EQ(quit_with_esc(), 0);
            EXPECT_EQ(reader_signal(&reader), 0);
            EXPECT_TRUE(recorded_messages(&tree).empty());
        }
        EXPECT_EQ(save_files(&tree), only_cfg);
        kill_reader(&reader);
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, FlippedIssue, ::testing::Values(0, 1, 2, 3));

// The issue that shows a picture of the common data file: index has the
// marker and, on its third line, the picture "DATA/pic.bmp".
static const int pic_r = 30, pic_g = 200, pic_b = 200;

static std::vector<dat_object> common_data_issue(int with_cfg, const std::string &ident = "e2e")
{
    std::string index = "<html><body>\n" + marker_line(index_marker) + "<br>\n<img src=\"DATA/pic.bmp\"><br>\n</body></html>\n";
    std::vector<dat_object> objects;
    if (with_cfg)
        objects.push_back({ "zin.cfg", "ident = \"" + ident + "\"\n" });
    objects.push_back({ "index.htm", index });
    objects.push_back({ "music.xm", minimal_xm() });
    return objects;
}

static int shows_picture(const rgb_image *img, const skin_geometry &g)
{
    int y = g.text_y1 + 2 * g.line_pitch + 10;
    return near_colour(pixel_at(img, g.text_x1 + 10, y), pic_r, pic_g, pic_b, 12) &&
           near_colour(pixel_at(img, g.text_x1 + 20, y + 8), pic_r, pic_g, pic_b, 12);
}

// What lies in DATA/e2e.dat, and whether the issue names its ident.
struct common_case {
    const char *label;
    const char *data;       // "valid", "none", "random", "cut"
    int with_cfg;
    int picture_shown;
    const char *ident;      // the issue's ident
};

class CommonData : public ReaderTest, public ::testing::WithParamInterface<common_case> {};

TEST_P(CommonData, IssueOpensWithOrWithoutIt)
{
    const common_case &c = GetParam();
    prepare();
    remove_skin();
    std::string common = tree.root + "DATA/e2e.dat";
    std::string valid = tree.root + "valid_common.dat";
    ASSERT_TRUE(build_datafile(valid, { { "pic.bmp", solid_bmp(24, 24, pic_r, pic_g, pic_b) } }));
    std::string bytes = read_file(valid);
    if (std::string(c.data) == "valid")
        write_file(common, bytes);
    if (std::string(c.data) == "random")
        write_file(common, random_bytes(3000, 7));
    if (std::string(c.data) == "cut")
        write_file(common, bytes.substr(0, bytes.size() / 2));
    std::string zin = tree.root + "common.zin";
    ASSERT_TRUE(build_issue(zin, common_data_issue(c.with_cfg, c.ident)));
    ASSERT_TRUE(open_issue(zin, builtin_skin, index_marker));
    if (c.picture_shown)
        EXPECT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) { return shows_picture(img, builtin_skin); }));
    else {
        sleep_ms(300);
        ASSERT_TRUE(grab_screen(&xs, &shot));
        EXPECT_FALSE(shows_picture(&shot, builtin_skin));
    }
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_TRUE(recorded_messages(&tree).empty());
    EXPECT_EQ(save_files(&tree), only_cfg);
}

INSTANTIATE_TEST_SUITE_P(Files, CommonData,
                         ::testing::Values(common_case{ "valid", "valid", 1, 1, "e2e" },
                                           // An ident names a file right in DATA/, never a path.
                                           common_case{ "ident_with_a_path", "valid", 1, 0, "../DATA/e2e" },
                                           common_case{ "missing", "none", 1, 0, "e2e" },
                                           common_case{ "random_bytes", "random", 1, 0, "e2e" },
                                           common_case{ "cut_in_half", "cut", 1, 0, "e2e" }),
                         [](const ::testing::TestParamInfo<common_case> &info) { return info.param.label; });

// A skin file that does not load gives the built-in skin: its white page
// and grey top bar, the article in its text area.
class DamagedSkin : public ReaderTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(DamagedSkin, BuiltInSkinIsUsed)
{
    prepare();
    std::string skin = tree.root + "SKINS/50deroz.skn";
    std::string kind = GetParam();
    if (kind == "random_bytes")
        ASSERT_TRUE(write_file(skin, random_bytes(4000, 3)));
    if (kind == "cut_in_half") {
        std::string bytes = read_file(skin);
        ASSERT_GT(bytes.size(), 1000u) << "no shipped skin in the runtime tree";
        ASSERT_TRUE(write_file(skin, bytes.substr(0, bytes.size() / 2)));
    }
    if (kind == "empty")
        ASSERT_TRUE(write_file(skin, ""));
    ASSERT_TRUE(open_navigation(builtin_skin));
    EXPECT_TRUE(near_colour(pixel_at(&shot, 150, 15), 190, 190, 190, 8)) << "no grey top bar";
    EXPECT_TRUE(near_colour(pixel_at(&shot, 300, 300), 255, 255, 255, 0)) << "no white page";
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_TRUE(recorded_messages(&tree).empty());
    EXPECT_EQ(save_files(&tree), only_cfg);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedSkin, ::testing::Values("random_bytes", "cut_in_half", "empty"));

// An issue file of two bzip2 streams: the reader unpacks both, as bzip2 -dc
// does, and opens the first datafile (the issue); the second, another
// datafile after it, is never read.
TEST_F(ReaderTest, IssueOfTwoStreamsOpensTheFirst)
{
    prepare();
    remove_skin();
    std::string first = tree.root + "first.zin", second = tree.root + "second.zin";
    ASSERT_TRUE(build_issue(first, navigation_issue()));
    std::vector<dat_object> other = navigation_issue();
    other[1].bytes = "<html><body>\n" + marker_line(c_marker) + "</body></html>\n";
    ASSERT_TRUE(build_issue(second, other));
    std::string zin = tree.root + "two.zin";
    ASSERT_TRUE(write_file(zin, read_file(first) + read_file(second)));
    ASSERT_TRUE(open_issue(zin, builtin_skin, index_marker));
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_TRUE(recorded_messages(&tree).empty());
    EXPECT_EQ(save_files(&tree), only_cfg);
}

// ---- stored issues as real tools left them ----

// A real module from the module tool.
static std::string real_module(const std::string &dir)
{
    std::string path = dir + "loop.xm";
    if (run_command({ std::string(PAGINOR_BINARY_DIR) + "/bin/mkxm", path, "2" }) != 0)
        return "";
    return read_file(path);
}

// Root mean square of the 16-bit samples recorded after the first that is
// not silent; 0 for a silent or empty recording.
static double recorded_rms(const std::string &raw)
{
    size_t n = raw.size() / 2, first = 0;
    const int16_t *s = (const int16_t *)raw.data();
    while (first < n && s[first] == 0)
        first++;
    if (first == n)
        return 0;
    double e = 0;
    for (size_t i = first; i < n; i++)
        e += (double)s[i] * s[i];
    return sqrt(e / (double)(n - first));
}

// An issue whose "zin.cfg" is of type "TXT ", whose music is "XM  " and
// whose article is "TXT " opens, follows its link and plays its module
// (recorded through SDL's disk driver: well above silence), with nothing
// on standard error.
TEST_F(ReaderTest, AnIssueOfTextAndModuleTypedObjectsOpensAndPlays)
{
    prepare();
    remove_skin();
    std::string xm = real_module(tree.root);
    ASSERT_FALSE(xm.empty());
    std::string b_article = "<html><body>\n" + marker_line(b_marker) + "</body></html>\n";
    std::vector<raw_object> objects = {
        { "TXT ", "zin.cfg", "ident = \"typed\"\n" },
        { "DATA", "index.htm", "<html><body>\n" + marker_line(index_marker) + "<a href=\"b.txt\">to b</a><br>\n</body></html>\n" },
        { "TXT ", "b.txt", b_article },
        { "XM  ", "music.xm", xm },
    };
    std::string dat = tree.root + "typed.dat", zin = tree.root + "typed.zin";
    ASSERT_TRUE(write_file(dat, raw_datafile(objects)));
    ASSERT_TRUE(bzip2_file(dat, zin));
    std::string recording = tree.root + "recording.raw";
    ASSERT_TRUE(start_reader(&reader, &tree, &xs, { zin },
                             { "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + recording }));
    ASSERT_TRUE(wait_marker(builtin_skin, index_marker));
    // The link on the second line leads to the "TXT " article.
    point(builtin_skin.text_x1 + 10, builtin_skin.text_y1 + builtin_skin.line_h + builtin_skin.line_h / 2);
    click(&xs);
    EXPECT_TRUE(wait_marker(builtin_skin, b_marker));
    sleep_ms(2000);
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_GT(recorded_rms(read_file(recording)), 300.0) << "the module did not play";
    // SDL's disk driver says where it writes; the reader says nothing.
    EXPECT_EQ(reader_stderr(&reader).find("Paginor"), std::string::npos) << reader_stderr(&reader);
    EXPECT_TRUE(recorded_messages(&tree).empty());
}

// An issue without "zin.cfg" opens with an empty ident and one line on
// standard error; a "zin.cfg" that is a bitmap is still refused (above).
TEST_F(ReaderTest, AnIssueWithoutZinCfgOpensWithOneLine)
{
    prepare();
    remove_skin();
    std::string dat = tree.root + "nocfg.dat", zin = tree.root + "nocfg.zin";
    ASSERT_TRUE(write_file(dat, raw_datafile(raw_issue({ { "DATA", "music.xm", minimal_xm() } }))));
    ASSERT_TRUE(bzip2_file(dat, zin));
    ASSERT_TRUE(open_issue(zin, builtin_skin, index_marker));
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_EQ(reader_stderr(&reader),
              "Paginor: " + zin + " has no zin.cfg: opened with an empty ident, without common data\n");
    EXPECT_TRUE(recorded_messages(&tree).empty());
    EXPECT_EQ(save_files(&tree), only_cfg);
}

// An issue packed by pbzip2 (one stream a block) opens, its articles all
// there, and mkzin check reads it whole.
TEST_F(ReaderTest, AnIssuePackedByPbzip2OpensAndCheckReadsItWhole)
{
    prepare();
    remove_skin();
    // An article of 600 kB before the others: most of the datafile lies
    // beyond the first of pbzip2's streams of 100 kB.
    std::string big = "<html><body>\n";
    while (big.size() < 600000)
        big += "Wiersz " + std::to_string(big.size()) + " dlugiego artykulu.<br>\n";
    big += "</body></html>\n";
    std::vector<raw_object> objects = {
        { "DATA", "a_big.htm", big },
        { "DATA", "zin.cfg", "ident = \"e2e\"" },
        { "DATA", "index.htm", "<html><body>\n" + marker_line(index_marker) + "</body></html>\n" },
        { "DATA", "music.xm", minimal_xm() },
    };
    std::string dat = tree.root + "streams.dat", zin = tree.root + "streams.zin";
    ASSERT_TRUE(write_file(dat, raw_datafile(objects)));
    ASSERT_EQ(run_command({ "sh", "-c", "pbzip2 -9 -b1 -p4 -c '" + dat + "' > '" + zin + "'" }), 0);
    ASSERT_EQ(run_command({ "sh", "-c", "bzip2 -dc '" + zin + "' | cmp -s - '" + dat + "'" }), 0);
    std::string first_stream = read_file(zin).substr(4);
    EXPECT_NE(first_stream.find("BZh9"), std::string::npos) << "one stream only";
    ASSERT_TRUE(open_issue(zin, builtin_skin, index_marker));
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_EQ(reader_stderr(&reader), "");
    EXPECT_TRUE(recorded_messages(&tree).empty());
    std::string out = tree.root + "check.txt";
    EXPECT_EQ(run_command({ std::string(PAGINOR_BINARY_DIR) + "/tools/mkzin/mkzin", "check", zin }, "", out), 0);
    std::string report = read_file(out);
    EXPECT_NE(report.find("article a_big.htm (" + std::to_string(big.size()) + " bytes)"), std::string::npos) << report;
    EXPECT_NE(report.find("summary: 0 errors"), std::string::npos) << report;
}

// A real game's 8-bit picture (powermanga-data), stored as Allegro's grabber
// stores it: an 8-bit bitmap and a palette object of the same name. The
// reader shows it in exactly the colours of Allegro's own conversion of it
// through that palette, not through the palette Allegro would pick.
TEST_F(ReaderTest, AnEightBitBitmapShowsItsOwnColours)
{
    const char *pcx = "/usr/share/games/powermanga/graphics/top_scores_panel.pcx";
    ASSERT_EQ(access(pcx, R_OK), 0) << "powermanga-data is not installed (scripts/install-deps.sh)";
    start_allegro_once();
    int saved = get_color_conversion();
    set_color_conversion(COLORCONV_NONE);
    PALETTE pal;
    BITMAP *b8 = load_pcx(pcx, pal);
    set_color_conversion(saved);
    ASSERT_NE(b8, nullptr);
    ASSERT_EQ(bitmap_color_depth(b8), 8);
    std::string indexes;
    for (int y = 0; y < b8->h; y++)
        for (int x = 0; x < b8->w; x++)
            indexes.push_back((char)getpixel(b8, x, y));
    // Allegro's conversion through the picture's palette, and through the
    // palette it would use without one.
    BITMAP *own = create_bitmap_ex(24, b8->w, b8->h), *plain = create_bitmap_ex(24, b8->w, b8->h);
    select_palette(pal);
    blit(b8, own, 0, 0, 0, 0, b8->w, b8->h);
    unselect_palette();
    blit(b8, plain, 0, 0, 0, 0, b8->w, b8->h);
    std::string palette((const char *)pal, sizeof(PALETTE));
    int w = b8->w, h = b8->h;
    destroy_bitmap(b8);

    prepare();
    remove_skin();
    std::string index = "<html><body>\n" + marker_line(index_marker) + "<img src=\"panel.pcx\"><br>\n</body></html>\n";
    std::vector<raw_object> objects = {
        { "DATA", "zin.cfg", "ident = \"e2e\"" },
        { "DATA", "index.htm", index },
        { "PAL ", "panel.pcx", palette },
        { "BMP ", "panel.pcx", be16(8) + be16(w) + be16(h) + indexes },
    };
    std::string dat = tree.root + "panel.dat", zin = tree.root + "panel.zin";
    ASSERT_TRUE(write_file(dat, raw_datafile(objects)));
    ASSERT_TRUE(bzip2_file(dat, zin));
    ASSERT_TRUE(open_issue(zin, builtin_skin, index_marker));
    ASSERT_TRUE(grab_screen(&xs, &shot));
    // Where the picture stands (on the line under the marker): the place
    // where most of its pixels match.
    auto matching = [&](BITMAP *want, int ox, int oy) {
        long n = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int c = getpixel(want, x, y);
                rgb s = pixel_at(&shot, ox + x, oy + y);
                n += s.r == getr24(c) && s.g == getg24(c) && s.b == getb24(c);
            }
        return n;
    };
    long best = -1, best_plain = -1;
    for (int oy = builtin_skin.text_y1; oy < builtin_skin.text_y1 + 3 * builtin_skin.line_h; oy++)
        for (int ox = builtin_skin.text_x1; ox < builtin_skin.text_x1 + 6; ox++) {
            best = std::max(best, matching(own, ox, oy));
            best_plain = std::max(best_plain, matching(plain, ox, oy));
        }
    EXPECT_EQ(best, (long)w * h) << "the picture is not shown in its own palette's colours";
    if (best != (long)w * h)
        save_ppm(&shot, tree.root + "../eight_bit.ppm");
    EXPECT_LT(best_plain, (long)w * h / 2) << "the false colours would pass too";
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_EQ(reader_stderr(&reader), "");
    destroy_bitmap(own);
    destroy_bitmap(plain);
}

// Forty starts under address-space limits from 158 to 192 MB on an issue
// whose bitmaps the memory can only just hold (converted from 16 to the
// screen's bits, all in the heap): each start opens the issue or ends with
// "out of memory" (also when the memory the display connection needs runs
// out); none aborts or crashes, whatever the unpacking threads, the sound
// and the display map while the datafile loads.
TEST_F(ReaderTest, FortyStartsUnderMemoryLimitsOpenOrSayOutOfMemory)
{
    if (PAGINOR_ASAN)
        GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    prepare();
    remove_skin();
    std::vector<raw_object> objects = raw_issue({ { "DATA", "zin.cfg", "ident = \"e2e\"" } });
    const int side_w = 1600, side_h = 1200;
    for (int i = 0; i < 6; i++) {
        std::string body = be16(16) + be16(side_w) + be16(side_h);
        body.reserve(body.size() + (size_t)side_w * side_h * 2);
        for (int y = 0; y < side_h; y++)
            for (int x = 0; x < side_w; x++) {
                unsigned v = (unsigned)(x * 7 + y * 13 + i * 101 + (x * y) % 37);
                body.push_back((char)v);
                body.push_back((char)(v >> 5));
            }
        objects.push_back({ "BMP ", "p" + std::to_string(i) + ".bmp", body });
    }
    std::string dat = tree.root + "heavy.dat", zin = tree.root + "heavy.zin";
    ASSERT_TRUE(write_file(dat, raw_datafile(objects)));
    ASSERT_TRUE(bzip2_file(dat, zin));
    remove(dat.c_str());
    std::string real = tree.root + "paginor.bin";
    ASSERT_EQ(rename((tree.root + "paginor").c_str(), real.c_str()), 0);
    ASSERT_TRUE(write_file(tree.root + "paginor",
                           "#!/bin/sh\nexec prlimit --as=$PAGINOR_TEST_AS -- '" + real + "' \"$@\"\n"));
    ASSERT_EQ(chmod((tree.root + "paginor").c_str(), 0755), 0);
    int opened = 0, refused = 0;
    for (int i = 0; i < 40; i++) {
        long long limit = (158LL + 34LL * i / 39) << 20;
        SCOPED_TRACE("start " + std::to_string(i) + " at " + std::to_string(limit >> 20) + " MB");
        ASSERT_TRUE(start_reader(&reader, &tree, &xs, { zin }, { "PAGINOR_TEST_AS=" + std::to_string(limit) }));
        bool shown = false;
        // A refusal says why on standard error, then in its box. Below what
        // the start itself needs, the built-in skin's pictures cannot be
        // made: the graphics do not start, said as clearly.
        std::string refused_line = "Paginor: " + zin + ": ";
        const std::string no_graphics_line = "Paginor: Cannot start the graphics.\n";
        // The fonts, past the issue's load, can meet the limit too.
        const std::string font_memory_line = "Paginor: out of memory loading the font ";
        ASSERT_TRUE(wait_until(
            [&] {
                std::string e = reader_stderr(&reader);
                if (!reader_running(&reader) || e.find(refused_line) != std::string::npos ||
                    e.find(no_graphics_line) != std::string::npos || e.find(font_memory_line) != std::string::npos)
                    return 1;
                shown = grab_screen(&xs, &shot) && shows_marker(&shot, builtin_skin, index_marker);
                return shown ? 1 : 0;
            },
            4 * WAIT_MS, 50))
            << "neither opened nor ended";
        std::string err = reader_stderr(&reader);
        if (shown) {
            opened++;
            kill_reader(&reader);
        } else {
            refused++;
            // The load's own refusal (and its box), or the display
            // connection's end, which shows none.
            bool by_load = err.find(refused_line + "out of memory\n") != std::string::npos;
            bool no_graphics = err.find(no_graphics_line) != std::string::npos;
            bool by_fonts = err.find(font_memory_line) != std::string::npos;
            EXPECT_TRUE(by_load || no_graphics || by_fonts ||
                        err.find(refused_line + "out of memory (the display") != std::string::npos)
                << err;
            if (by_fonts)
                EXPECT_TRUE(take_message_box("Out of memory.", true));
            if (by_load)
                EXPECT_TRUE(take_message_box(bad_issue_box("out of memory"), true));
            if (no_graphics)
                EXPECT_TRUE(take_message_box("Cannot start the graphics.", true));
            ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
            EXPECT_EQ(reader_signal(&reader), 0) << err;
            EXPECT_EQ(reader_exit_code(&reader), 1) << err;
            EXPECT_EQ(err.find("XIO"), std::string::npos) << err;
        }
        EXPECT_EQ(err.find("double free"), std::string::npos) << err;
        EXPECT_EQ(err.find("signal"), std::string::npos) << err;
        reader = reader_proc();
        reader.pid = -1;
    }
    RecordProperty("opened", opened);
    RecordProperty("refused", refused);
    std::cerr << "under the limits: " << opened << " opened, " << refused << " said out of memory\n";
}
