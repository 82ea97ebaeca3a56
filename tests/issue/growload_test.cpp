// Tests of the datafile read while its file is written (growing_datafile):
// written in pieces of every kind of size, it gives the datafile the whole
// load gives, object for object; what the whole load would judge otherwise
// (whole-file packing, a damaged entry) ends it without a datafile and
// without a crash, and a datafile it does give is the one the whole load
// gives.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>
#include <string>
#include <vector>
#include <allegro.h>
#include "issue/datacheck.h"
#include "issue/jpeg.h"
#include "issue/mapload.h"
#include "issue_fixtures.h"
#include "datafile_compare.h"

namespace {

struct grow_sources {
    std::string dir;
    std::string file[3];   // by compression setting
    bool ok = false;
};

// Objects of the kinds an issue holds (articles with properties, 8- and
// 24-bit bitmaps with a palette of their own, a JPEG, a nested datafile),
// stored plainly, each object packed, and the whole file packed.
const grow_sources &sources()
{
    static grow_sources s;
    static bool built = false;
    if (built)
        return s;
    built = true;
    start_allegro_for_tests();
    s.dir = make_temp_dir("growload");
    const std::string &d = s.dir;
    bool ok = !d.empty();
    std::string text;
    for (int i = 0; i < 3000; i++)
        text += "<p>Akapit " + std::to_string(i) + " tekstu.</p>\n";
    ok = ok && write_text(d + "/index.htm", text);
    ok = ok && write_text(d + "/zin.cfg", "ident = \"grow\"\n");
    ok = ok && write_picture(d + "/pic8.bmp", 130, 50, 8);
    ok = ok && write_picture(d + "/pic24.bmp", 90, 110, 24);
    const unsigned char jpeg_like[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 0xFF, 0xD9};
    ok = ok && write_file(d + "/photo.jpg", jpeg_like, sizeof jpeg_like);
    ok = ok && run_quiet("mkdir -p " + shell_quote(d + "/nest")) == 0;
    ok = ok && write_text(d + "/nest/a.txt", "nested text");
    for (int c = 0; ok && c < 3; c++) {
        std::string out = d + "/grow" + std::to_string(c) + ".dat";
        std::string base = "-k -n0 -c" + std::to_string(c) + " ";
        std::string o = shell_quote(out) + " ";
        ok = run_dat(d, base + "-t DATA -a " + o + "index.htm AUTH=ktos") && run_dat(d, base + "-t DATA -a " + o + "zin.cfg") &&
             run_dat(d, base + "-t BMP -a " + o + "pic8.bmp pic24.bmp") &&
             run_dat(d, base + "-t PAL -a " + o + "pic8.bmp") &&
             run_dat(d, base + "-t \"JPG \" -a " + o + "photo.jpg") &&
             run_dat(d, base + "-t DATA -r -a " + o + "nest");
        s.file[c] = out;
    }
    s.ok = ok;
    return s;
}

uint32_t next_random(uint32_t *state)
{
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

// Writes `bytes` into a new file at `path` in pieces cut at the points
// `state` draws (a piece of 1 byte to all that is left), letting the
// growing load take what is written after each piece, as the reader's main
// thread does while the issue unpacks. The datafile it gives (NULL: none);
// *failed tells whether it ended before the last byte.
DATAFILE *load_in_pieces(const std::string &path, const std::vector<unsigned char> &bytes, uint32_t *state,
                         bool *failed)
{
    remove(path.c_str());
    FILE *out = fopen(path.c_str(), "wb");
    if (!out)
        return NULL;
    growing_datafile *g = growing_datafile_begin(path.c_str());
    EXPECT_NE(g, nullptr);
    size_t at = 0;
    while (at < bytes.size()) {
        size_t left = bytes.size() - at;
        size_t piece = 1 + next_random(state) % (next_random(state) % 4 == 0 ? left : (left < 700 ? left : 700));
        fwrite(bytes.data() + at, 1, piece, out);
        fflush(out);
        at += piece;
        growing_datafile_take(g, (long long)at);
    }
    fclose(out);
    *failed = growing_datafile_failed(g);
    return growing_datafile_end(g, (long long)bytes.size());
}

class GrowingDatafile : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_allegro_for_tests();
        set_color_depth(32);
        register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
        ASSERT_TRUE(sources().ok) << "dat could not build the fixtures in " << sources().dir;
    }
};

}  // namespace

// Stored plainly or each object packed, in pieces of any size: the same
// datafile as the whole load of the finished file. A whole-file packed
// datafile is left to the whole load.
TEST_F(GrowingDatafile, WrittenInPiecesItLoadsWhatTheWholeLoadLoads)
{
    for (int c = 0; c < 3; c++) {
        SCOPED_TRACE("compression " + std::to_string(c));
        std::vector<unsigned char> bytes = read_whole(sources().file[c]);
        ASSERT_GT(bytes.size(), 1000u);
        std::string path = sources().dir + "/written.dat";
        uint32_t state = 17 + c;
        for (int round = 0; round < 6; round++) {
            bool failed = false;
            DATAFILE *grown = load_in_pieces(path, bytes, &state, &failed);
            DATAFILE *whole = load_mapped_datafile(path.c_str());
            ASSERT_NE(whole, nullptr);
            if (c == 2) {
                EXPECT_TRUE(failed);
                EXPECT_EQ(grown, nullptr);
            } else {
                ASSERT_NE(grown, nullptr) << "round " << round;
                EXPECT_FALSE(failed);
                char why[256] = "";
                EXPECT_TRUE(same_datafiles(grown, whole, why, sizeof why)) << why;
                // Its bytes stay in the file's mapping, as the whole load's do.
                DATAFILE *article = find_datafile_object(grown, "index.htm");
                ASSERT_NE(article, nullptr);
                EXPECT_EQ(c == 0, is_mapped_bytes(article->dat) != 0);
                long mapped = 0;
                EXPECT_EQ(mapped_datafile_bytes(grown, &mapped) != NULL, c == 0);
                if (c == 0)
                    EXPECT_EQ(mapped, (long)bytes.size());
            }
            unload_mapped_datafile(grown);
            unload_mapped_datafile(whole);
        }
    }
}

// Bytes flipped anywhere, or the file cut short: the growing load never
// crashes, and a datafile it gives is the whole load's. Where it gives none,
// the reader loads the whole file, whose verdict stands.
TEST_F(GrowingDatafile, DamagedFilesNeverCrashItAndWhatItGivesTheWholeLoadGives)
{
    for (int c = 0; c < 2; c++) {
        std::vector<unsigned char> orig = read_whole(sources().file[c]);
        ASSERT_GT(orig.size(), 1000u);
        std::string path = sources().dir + "/damaged.dat";
        uint32_t state = 4242 + c;
        int given = 0, ended = 0;
        for (int t = 0; t < 250; t++) {
            std::vector<unsigned char> b = orig;
            int flips = 1 + next_random(&state) % 3;
            for (int k = 0; k < flips; k++)
                b[next_random(&state) % b.size()] ^= (unsigned char)(1 + next_random(&state) % 255);
            if (next_random(&state) % 6 == 0)
                b.resize(next_random(&state) % (b.size() + 1));
            bool failed = false;
            DATAFILE *grown = load_in_pieces(path, b, &state, &failed);
            DATAFILE *whole = b.empty() ? NULL : load_mapped_datafile(path.c_str());
            if (grown) {
                given++;
                ASSERT_NE(whole, nullptr) << "trial " << t << ": the growing load took what the whole load refuses";
                char why[256] = "";
                EXPECT_TRUE(same_datafiles(grown, whole, why, sizeof why)) << "trial " << t << ": " << why;
            } else {
                ended++;
            }
            unload_mapped_datafile(grown);
            unload_mapped_datafile(whole);
        }
        // Both ends were reached: damage it took (a flipped letter of an
        // article) and damage it refused.
        EXPECT_GT(given, 0);
        EXPECT_GT(ended, 0);
    }
}

// A file given up before its end (the unpacking failed or restarted):
// nothing stays loaded and its mapping goes; a load after it works.
TEST_F(GrowingDatafile, GivenUpHalfWayItLeavesNothingAndTheNextLoadWorks)
{
    std::vector<unsigned char> bytes = read_whole(sources().file[0]);
    std::string path = sources().dir + "/half.dat";
    remove(path.c_str());
    FILE *out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    growing_datafile *g = growing_datafile_begin(path.c_str());
    ASSERT_NE(g, nullptr);
    // Another load cannot begin while one is in progress.
    EXPECT_EQ(growing_datafile_begin(path.c_str()), nullptr);
    fwrite(bytes.data(), 1, bytes.size() / 2, out);
    fflush(out);
    EXPECT_EQ(growing_datafile_take(g, (long long)bytes.size() / 2), 1);
    EXPECT_EQ(growing_datafile_end(g, 0), nullptr);
    fwrite(bytes.data() + bytes.size() / 2, 1, bytes.size() - bytes.size() / 2, out);
    fclose(out);
    DATAFILE *d = load_mapped_datafile(path.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_NE(find_datafile_object(d, "zin.cfg"), nullptr);
    unload_mapped_datafile(d);
}
