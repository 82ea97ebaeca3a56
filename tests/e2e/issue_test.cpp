// tests/e2e/issue_test.cpp - broken issues, skins and common data files given
// to the real reader: a message and an orderly end, or the reader opens
// without what is broken; never a crash, never a temporary file left behind.
#include <X11/keysym.h>
#include <sys/stat.h>

#include <random>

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
    if (kind == "no_zin_cfg")
        raw = raw_issue({});
    // Objects called "zin.cfg" that are no binary data: their size counts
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
                                           bad_issue_case{ "directory", "is a folder" },
                                           bad_issue_case{ "random_bytes", "not a bzip2 file" },
                                           bad_issue_case{ "text_file", "not a bzip2 file" },
                                           bad_issue_case{ "bzip2_of_random_bytes", "bad datafile" },
                                           bad_issue_case{ "bzip2_of_text", "bad datafile" },
                                           bad_issue_case{ "bzip2_cut_in_half", "cut short" },
                                           bad_issue_case{ "datafile_not_packed", "not a bzip2 file" },
                                           bad_issue_case{ "no_zin_cfg", "no zin.cfg" },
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
    EXPECT_TRUE(take_message_box(bad_issue_box("out of memory")));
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

// An issue file of two bzip2 streams: the reader unpacks the first alone
// (here the issue) and opens it; the second (another datafile) is ignored.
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
