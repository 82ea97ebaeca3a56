// Tests of the datafile structure check: every datafile dat writes (each
// compression, every object kind it can grab, nested datafiles, properties)
// passes and loads; hand-made files with one lying count or size are
// refused; damaged real datafiles never get past the check into a crash.
#include <gtest/gtest.h>
#include <stdint.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <string>
#include <vector>
#include <allegro.h>
#include "issue/datacheck.h"
#include "issue/jpeg.h"
#include "issue/jpeg_internal.h"
#include "issue/mapload.h"
#include "issue/issue.h"
#include "issue_fixtures.h"
#include "../sanitizer.h"

namespace {

// The datafiles built from one folder of sources, once per test binary.
struct dat_sources {
    // Set as soon as the folder is made, so a failed build can still be named in SetUp's message.
    std::string dir;
    std::string packed[3];   // by compression setting
    // Stays false unless each source was written and each dat run succeeded; the tests look at the
    // paths above only after asserting it.
    bool ok = false;
};

// The folder the fixtures were built in, once they were.
std::string built_fixtures_dir;

// One of each object kind that dat grabs, with a property of our own on
// the text, a nested datafile and an object of the "JPG " type.
const dat_sources &every_kind()
{
    // Function statics: the first caller pays for the build, later ones get the same object, and
    // the returned reference stays valid for the rest of the run.
    static dat_sources s;
    static bool built = false;
    if (built)
        return s;
    // Set before the work rather than after it, so a failed build is not tried again for each
    // test; later callers get ok false at once.
    built = true;
    start_allegro_for_tests();
    s.dir = make_temp_dir("datacheck");
    // Kept outside the function so that the cleanup can learn the folder without calling
    // every_kind(), which would build the fixtures if no test had needed them.
    built_fixtures_dir = s.dir;
    const std::string &d = s.dir;
    // From here each step is joined with &&, so after the first failure no later source is written
    // and no dat run starts.
    bool ok = !d.empty();
    ok = ok && write_text(d + "/index.htm", "<p>Ahoj</p>\n");
    ok = ok && write_picture(d + "/pic8.bmp", 13, 5, 8);
    ok = ok && write_picture(d + "/pic24.bmp", 9, 11, 24);
    ok = ok && write_picture(d + "/pic.pcx", 7, 3, 8);
    ok = ok && write_picture(d + "/pic.tga", 6, 4, 24);
    // dat keeps one object a name: the other kinds get pictures of their own.
    ok = ok && write_picture(d + "/pal.bmp", 4, 4, 8) && write_picture(d + "/rle.bmp", 13, 5, 8);
    ok = ok && write_picture(d + "/cmp.tga", 6, 4, 24) && write_picture(d + "/xcmp.pcx", 7, 3, 8);
    ok = ok && write_font_picture(d + "/mono.bmp", 5, 6, 9, 1);
    ok = ok && write_font_picture(d + "/colour.bmp", 4, 5, 7, 3);
    ok = ok && write_wav(d + "/s8.wav", 8, 1, 300);
    ok = ok && write_wav(d + "/s16.wav", 16, 2, 200);
    ok = ok && write_midi(d + "/tune.mid");
    // A repeatable byte pattern: i = 0, 1, 2 give 7, 138 and 13 (269 modulo 256). As 131 is odd,
    // any 256 neighbouring bytes take all 256 values.
    std::vector<unsigned char> bios(4096);
    for (size_t i = 0; i < bios.size(); i++)
        bios[i] = (unsigned char)(i * 131 + 7);
    ok = ok && write_file(d + "/bios.fnt", bios.data(), bios.size());
    // Only the markers that begin and end a JPEG, with no picture between them. It is enough
    // because the tests look at this object's type and do not decode it.
    const unsigned char jpeg_like[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 0xFF, 0xD9};
    ok = ok && write_file(d + "/photo.jpg", jpeg_like, sizeof jpeg_like);
    ok = ok && run_quiet("mkdir -p " + shell_quote(d + "/nest/inner")) == 0;
    ok = ok && write_text(d + "/nest/a.txt", "nested text");
    ok = ok && write_text(d + "/nest/inner/b.txt", "deeper text");
    // The setting c becomes the digit of dat's -c option and the index into packed. Setting 2
    // packs the file as a whole, giving the "slh!" start that CorruptWholeFilePackingNeverCrashes
    // asserts.
    for (int c = 0; ok && c < 3; c++) {
        std::string out = d + "/kinds" + std::to_string(c) + ".dat";
        std::string base = "-k -n0 -c" + std::to_string(c) + " ";
        std::string o = shell_quote(out) + " ";
        // One run for each type, since -t names the type for what that run adds, and each run adds
        // to the same output file. AUTH=ktos is the property the loading test reads back.
        ok = run_dat(d, base + "-t DATA -a " + o + "index.htm AUTH=ktos") &&
             run_dat(d, base + "-t BMP -a " + o + "pic8.bmp pic24.bmp pic.pcx pic.tga") &&
             run_dat(d, base + "-t FONT -a " + o + "mono.bmp colour.bmp bios.fnt") &&
             run_dat(d, base + "-t SAMP -a " + o + "s8.wav s16.wav") &&
             run_dat(d, base + "-t MIDI -a " + o + "tune.mid") &&
             run_dat(d, base + "-t PAL -a " + o + "pal.bmp") &&
             run_dat(d, base + "-t RLE -a " + o + "rle.bmp") &&
             run_dat(d, base + "-t CMP -a " + o + "cmp.tga") &&
             run_dat(d, base + "-t XCMP -a " + o + "xcmp.pcx") &&
             run_dat(d, base + "-t \"JPG \" -a " + o + "photo.jpg") &&
             run_dat(d, base + "-t DATA -r -a " + o + "nest");
        // The same pictures grabbed at every other depth, as bitmaps and as RLE
        // sprites, in a datafile of their own without the grabber's own object.
        for (int bpp : {15, 16, 32}) {
            // The name must stay in step with depth_file(), which puts the same path together for
            // the tests.
            std::string extra = d + "/depth" + std::to_string(bpp) + "_" + std::to_string(c) + ".dat";
            // The bitmap goes in first and the RLE sprite second;
            // BitmapsAndRleSpritesOfEveryDepthLoad reads them as d[0] and d[1] and counts on
            // exactly two objects.
            ok = ok && run_dat(d, base + "-s1 -bpp " + std::to_string(bpp) + " -t BMP -a " + shell_quote(extra) +
                                      " pic24.bmp") &&
                 run_dat(d, base + "-s1 -bpp " + std::to_string(bpp) + " -t RLE -a " + shell_quote(extra) +
                                 " pic8.bmp");
        }
        s.packed[c] = out;
    }
    s.ok = ok;
    return s;
}

// Removes the fixtures' folder once every test has run.
struct fixtures_cleanup : ::testing::Environment {
    void TearDown() override
    {
        // Empty when a test filter left the fixtures unbuilt or when no folder could be made; rm
        // is then not run at all.
        if (!built_fixtures_dir.empty())
            run_quiet("rm -rf " + shell_quote(built_fixtures_dir));
    }
};
::testing::Environment *const cleanup_env = ::testing::AddGlobalTestEnvironment(new fixtures_cleanup);

// Path of the datafile grabbed at `bpp` bits with compression `c`. Only 15, 16 and 32 exist, and
// the call builds the fixtures first if nothing has yet.
std::string depth_file(int bpp, int c)
{
    return every_kind().dir + "/depth" + std::to_string(bpp) + "_" + std::to_string(c) + ".dat";
}

// Allegro ends a loaded datafile with an entry of type DAT_END, so the count comes from walking up
// to it. A nested datafile counts as one object; an empty datafile gives 0.
int count_objects(const DATAFILE *d)
{
    int n = 0;
    while (d[n].type != DAT_END)
        n++;
    return n;
}

// Puts Allegro into the state that the tests need before each one and makes sure the fixtures
// exist. A failed assertion in SetUp keeps the test body from running, so the bodies use
// every_kind() without asking for ok again.
class DataCheck : public ::testing::Test {
protected:
    int saved_conversion = 0;

    void SetUp() override
    {
        start_allegro_for_tests();
        // Bitmaps keep the depth they were stored at.
        saved_conversion = get_color_conversion();
        set_color_conversion(COLORCONV_NONE);
        // Tells Allegro's loader how to build and free "JPG " objects, so it has to come before
        // any datafile with photo.jpg is loaded. Registering the same type again for the next test
        // replaces the entry.
        register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
        ASSERT_TRUE(every_kind().ok) << "dat could not build the fixtures in " << every_kind().dir;
    }
    // The conversion mode is global to Allegro, so whatever runs later in this process gets back
    // the mode it had.
    void TearDown() override { set_color_conversion(saved_conversion); }
};

}  // namespace

TEST_F(DataCheck, EveryKindThatDatWritesLoadsWithEachCompression)
{
    for (int c = 0; c < 3; c++) {
        SCOPED_TRACE("compression " + std::to_string(c));
        const std::string &path = every_kind().packed[c];
        // Asked separately from the load, so that a failure shows whether the check refused the
        // file or the loading went wrong.
        ASSERT_TRUE(check_datafile(path.c_str()));
        DATAFILE *d = load_checked_datafile(path.c_str());
        ASSERT_NE(d, nullptr);
        // What each name must have loaded as.
        struct { const char *name; int type; } expect[] = {
            {"index.htm", DAT_DATA}, {"pic8.bmp", DAT_BITMAP}, {"pic24.bmp", DAT_BITMAP},
            {"pic.pcx", DAT_BITMAP}, {"pic.tga", DAT_BITMAP}, {"mono.bmp", DAT_FONT},
            {"colour.bmp", DAT_FONT}, {"bios.fnt", DAT_FONT}, {"s8.wav", DAT_SAMPLE},
            {"s16.wav", DAT_SAMPLE}, {"tune.mid", DAT_MIDI}, {"photo.jpg", DAT_JPG},
            {"nest", DAT_FILE}, {"nest/a.txt", DAT_DATA}, {"nest/inner/b.txt", DAT_DATA},
        };
        for (auto &e : expect) {
            // A slash in the name leads into a nested datafile: "nest/inner/b.txt" goes through
            // two of them. The null test must end the test, as the next line reads the object.
            DATAFILE *o = find_datafile_object(d, e.name);
            ASSERT_NE(o, nullptr) << e.name;
            EXPECT_EQ(o->type, e.type) << e.name;
        }
        DATAFILE *text = find_datafile_object(d, "index.htm");
        // Allegro gives an empty string for a property that is not there, so a lost AUTH fails the
        // comparison instead of handing it a null pointer.
        EXPECT_STREQ(get_datafile_property(text, DAT_ID('A', 'U', 'T', 'H')), "ktos");
        // 3 + 4 + 4 characters and the newline make 12. This is an ASSERT so that memcmp below
        // cannot read past a shorter object.
        ASSERT_EQ(text->size, 12);
        EXPECT_EQ(memcmp(text->dat, "<p>Ahoj</p>\n", 12), 0);
        // Looked up again without a null test: the loop above has already asserted that each of
        // these names exists, and an unknown name would have ended the test there.
        BITMAP *b = (BITMAP *)find_datafile_object(d, "pic24.bmp")->dat;
        EXPECT_EQ(b->w, 9);
        EXPECT_EQ(b->h, 11);
        FONT *mono = (FONT *)find_datafile_object(d, "mono.bmp")->dat;
        EXPECT_EQ(text_height(mono), 9);
        EXPECT_TRUE(is_mono_font(mono));
        FONT *colour = (FONT *)find_datafile_object(d, "colour.bmp")->dat;
        EXPECT_TRUE(is_color_font(colour));
        SAMPLE *s16 = (SAMPLE *)find_datafile_object(d, "s16.wav")->dat;
        EXPECT_EQ(s16->bits, 16);
        EXPECT_TRUE(s16->stereo);
        // The length counts sample positions, not bytes: 200 positions of two 16-bit channels take
        // 800 bytes.
        EXPECT_EQ((int)s16->len, 200);
        struct { const char *name; int type; } sprites[] = {
            {"pal.bmp", DAT_PALETTE}, {"rle.bmp", DAT_RLE_SPRITE}, {"cmp.tga", DAT_C_SPRITE},
            {"xcmp.pcx", DAT_XC_SPRITE},
        };
        for (auto &e : sprites) {
            DATAFILE *o = find_datafile_object(d, e.name);
            ASSERT_NE(o, nullptr) << e.name;
            EXPECT_EQ(o->type, e.type) << e.name;
        }
        EXPECT_EQ(((RLE_SPRITE *)find_datafile_object(d, "rle.bmp")->dat)->w, 13);
        // Frees the objects too, so text, b, mono, colour and s16 must not be used after this.
        unload_datafile(d);
    }
}

TEST_F(DataCheck, BitmapsAndRleSpritesOfEveryDepthLoad)
{
    for (int bpp : {15, 16, 32}) {
        for (int c = 0; c < 3; c++) {
            SCOPED_TRACE("depth " + std::to_string(bpp) + ", compression " + std::to_string(c));
            std::string path = depth_file(bpp, c);
            DATAFILE *d = load_checked_datafile(path.c_str());
            ASSERT_NE(d, nullptr);
            // Two objects only because these files were grabbed with -s1; the grabber's own object
            // would otherwise be counted as well. The ASSERT also covers the use of d[0] and d[1]
            // below.
            ASSERT_EQ(count_objects(d), 2);
            EXPECT_EQ(d[0].type, DAT_BITMAP);
            // The sources have 24 and 8 bits a pixel, so finding 15, 16 or 32 here shows both that
            // dat converted them and that loading left the depth alone.
            EXPECT_EQ(bitmap_color_depth((BITMAP *)d[0].dat), bpp);
            EXPECT_EQ(d[1].type, DAT_RLE_SPRITE);
            EXPECT_EQ(((RLE_SPRITE *)d[1].dat)->color_depth, bpp);
            unload_datafile(d);
        }
    }
}

// ---- hand-made datafiles: one lying value each ----

namespace {

// Builds the bytes of a hand-made file; each method appends and returns the object, so calls chain
// in file order. The m methods put the high byte first, as the datafile headers need, the i
// methods the low byte first, as 16-bit pixel data needs: m16(300) appends 01 2C, i16(300) appends
// 2C 01.
struct bytes {
    std::vector<unsigned char> b;
    bytes &m32(uint32_t v) { for (int i = 3; i >= 0; i--) b.push_back((v >> (8 * i)) & 255); return *this; }
    bytes &m16(unsigned v) { b.push_back((v >> 8) & 255); b.push_back(v & 255); return *this; }
    bytes &i32(uint32_t v) { for (int i = 0; i < 4; i++) b.push_back((v >> (8 * i)) & 255); return *this; }
    bytes &i16(unsigned v) { b.push_back(v & 255); b.push_back((v >> 8) & 255); return *this; }
    bytes &u8(unsigned v) { b.push_back(v & 255); return *this; }
    bytes &fill(size_t n, unsigned char v = 0x55) { b.insert(b.end(), n, v); return *this; }
    bytes &add(const bytes &o) { b.insert(b.end(), o.b.begin(), o.b.end()); return *this; }
    // Appends the characters without the closing zero, so a length written beside the text must be
    // its strlen.
    bytes &text(const char *s) { while (*s) b.push_back((unsigned char)*s++); return *this; }
};

// An object with a NAME property; `size` overrides the chunk's data size.
bytes object(uint32_t type, const bytes &body, const char *name, int64_t size = -1)
{
    // The property comes before the object it belongs to. For "hello" named "t" the parts are 12 +
    // 1 bytes of property, 12 of type and sizes and 5 of data, 30 in all.
    bytes o;
    o.m32(DAT_PROPERTY).m32(DAT_NAME).m32((uint32_t)strlen(name)).text(name);
    // Any negative `size` means the body's real size, so a negative chunk size cannot be asked for
    // here; hand_cases() writes that one out itself. The number goes out twice, as stored and as
    // unpacked size, which are equal for data that is not packed.
    uint32_t n = size < 0 ? (uint32_t)body.b.size() : (uint32_t)size;
    o.m32(type).m32(n).m32(n).add(body);
    return o;
}

// The object count and the objects without any magic, which is the form a nested datafile has.
// `count` is 64 bits wide so that 0xFFFFFFFF stays positive here, is not taken for the default -1,
// and is still written as four FF bytes, a negative count to a signed reader.
bytes datafile_body(const std::vector<bytes> &objects, int64_t count = -1)
{
    bytes d;
    d.m32(count < 0 ? (uint32_t)objects.size() : (uint32_t)count);
    for (auto &o : objects)
        d.add(o);
    return d;
}

// A whole file: "slh." marks it as not packed, where "slh!" would mean packed, and "ALL." begins
// the datafile itself.
bytes datafile(const std::vector<bytes> &objects, int64_t count = -1)
{
    bytes d;
    d.text("slh.").text("ALL.").add(datafile_body(objects, count));
    return d;
}

// The pixel bytes are counted apart from w and h, which is how a case can claim more pixels than
// it holds. Masking lets a negative depth through as 16 bits: -32 is written as FFE0.
bytes bitmap(int bits, unsigned w, unsigned h, long pixel_bytes)
{
    bytes b;
    b.m16((unsigned)bits & 0xFFFF).m16(w).m16(h).fill(pixel_bytes);
    return b;
}

// An 8-bit RLE sprite of `h` lines, each one run of `w` pixels.
bytes rle8(unsigned w, unsigned h, int32_t size_delta = 0)
{
    // Each line is its run length, the pixels and a 0 that ends the line. rle8(5, 3) makes 3 lines
    // of 7 bytes, 21 in all, and a size_delta of -4 declares 17. Codes are signed bytes, so `w`
    // has to stay below 128 to be read as a run.
    bytes codes;
    for (unsigned y = 0; y < h; y++)
        codes.u8(w).fill(w, 7).u8(0);
    bytes b;
    b.m16(8).m16(w).m16(h).m32((uint32_t)((int32_t)codes.b.size() + size_delta)).add(codes);
    return b;
}

// A 16-bit RLE sprite: one run of `w` pixels a line, `run` as the code.
bytes rle16(unsigned w, unsigned h, unsigned run, int32_t size_delta = 0)
{
    // `run` may differ from `w`: rle16(3, 2, 6) puts six pixels on lines of a sprite three wide.
    // Here a line ends with the mask colour instead of 0.
    bytes codes;
    for (unsigned y = 0; y < h; y++) {
        codes.i16(run);
        for (unsigned x = 0; x < run; x++)
            codes.i16(0x1234);
        codes.i16(MASK_COLOR_16);
    }
    // Bytes, not codes: the count, the pixels and the end mark take two bytes each, so run 6 and h
    // 2 give (2 + 6) * 2 * 2 = 32.
    int32_t size = (int32_t)((2 + run) * 2 * h);
    bytes b;
    b.m16(16).m16(w).m16(h).m32((uint32_t)(size + size_delta)).add(codes);
    return b;
}

// A font in the format with ranges. `second_depth` applies from the second range on: 1 and 255
// keep it mono, another value writes glyphs of one byte a pixel, which makes a font of mixed
// kinds.
bytes mono_font(int ranges, unsigned begin, unsigned end, unsigned gw, unsigned gh, int second_depth = 1)
{
    bytes f;
    // The leading 0 tells this format from the old one, whose first number is the glyph height, as
    // in the "old font format" case. With `ranges` 0 nothing follows the header.
    f.m16(0).m16(ranges);
    for (int r = 0; r < ranges; r++) {
        f.u8(r == 0 ? 1 : second_depth).m32(begin).m32(end);
        // `end` belongs to the range, so 32 to 34 is three glyphs. A mono row is rounded up to
        // whole bytes: 9 by 10 takes 2 * 10 = 20 bytes.
        for (unsigned c = begin; c <= end; c++) {
            if (r == 0 || second_depth == 1 || second_depth == 255)
                f.m16(gw).m16(gh).fill((gw + 7) / 8 * gh);
            else
                f.m16(gw).m16(gh).fill((long)gw * gh);   // an 8-bit colour glyph
        }
        // Moves the next range clear of this one, for example from 32..34 to 132..134, so that
        // overlapping ranges are not what gets a font refused.
        begin += 100;
        end += 100;
    }
    return f;
}

// Negative `bits` stands for stereo, and `len` counts sample positions. With -16 a position takes
// 4 bytes, so 25 match 100 data bytes and 26 would need 104.
bytes sample(int bits, uint32_t len, long data_bytes)
{
    bytes s;
    s.m16((unsigned)bits & 0xFFFF).m16(11025).m32(len).fill(data_bytes);
    return s;
}

// Only the first track has data; the rest are written with length 0 because the format holds a
// length for each of the MIDI_TRACKS tracks. A negative first length keeps its bit pattern: -10
// becomes FFFFFFF6.
bytes midi(int32_t first_len, long data_bytes)
{
    bytes m;
    m.m16(96).m32((uint32_t)first_len).fill(data_bytes);
    for (int t = 1; t < MIDI_TRACKS; t++)
        m.m32(0);
    return m;
}

// Datafiles nested `depth` deep around one text object.
bytes nested(int depth)
{
    // Built from the inside out: each turn wraps what there is in one more nested datafile, and
    // only the outermost gets the file magic. The cases expect 8 levels to load and 40 to be
    // refused.
    bytes inner = object(DAT_DATA, bytes().text("x"), "x");
    for (int i = 0; i < depth; i++)
        inner = object(DAT_FILE, datafile_body({inner}), "n");
    return datafile({inner});
}

// Both members are the bytes of a complete file, magic included, ready for write_case().
struct hand_case {
    const char *what;
    bytes good;   // well formed: passes and loads
    bytes bad;    // the same with one value lying
};

std::vector<hand_case> hand_cases()
{
    bytes text = bytes().text("hello");
    bytes prop_ok, prop_bad;
    prop_ok.m32(DAT_PROPERTY).m32(DAT_ID('A', 'U', 'T', 'H')).m32(3).text("abc").add(object(DAT_DATA, text, "t"));
    prop_bad.m32(DAT_PROPERTY).m32(DAT_ID('A', 'U', 'T', 'H')).m32(0xFFFFFFFF).text("abc").add(object(DAT_DATA, text, "t"));
    // A property of type DAT_END would end the object's list early: those after it leak.
    bytes prop_end;
    prop_end.m32(DAT_PROPERTY).m32(0xFFFFFFFF).m32(3).text("abc").add(object(DAT_DATA, text, "t"));
    bytes short_text = object(DAT_DATA, text, "t", 5);
    bytes long_text = object(DAT_DATA, text, "t", 50000);
    bytes end_obj;
    end_obj.m32(DAT_PROPERTY).m32(DAT_NAME).m32(1).text("t").m32(0xFFFFFFFF).m32(5).m32(5).add(text);
    bytes negative_chunk;
    negative_chunk.m32(DAT_PROPERTY).m32(DAT_NAME).m32(1).text("t").m32(DAT_DATA).m32(5).m32(0x80000000u).add(text);
    // Packed streams: four literals "ALL." and then a back reference of four
    // bytes, into the cleared start of the window (the count 0) or into its
    // uncleared end, which decodes to whatever the memory held.
    bytes whole_good, whole_bad;
    whole_good.text("slh!").u8(0x0F).text("ALL.").u8(0x00).u8(0x01);
    whole_bad.text("slh!").u8(0x0F).text("ALL.").u8(0xFA).u8(0xF1);
    bytes packed_good, packed_bad;
    packed_good.m32(DAT_DATA).m32(6).m32((uint32_t)-5).u8(0xFF).text("hello");
    packed_bad.m32(DAT_DATA).m32(3).m32((uint32_t)-5).u8(0x00).u8(0xFA).u8(0xF2);
    return {
        {"whole-file packing reading the uncleared window", whole_good, whole_bad},
        {"packed object reading the uncleared window", datafile({packed_good}), datafile({packed_bad})},
        {"object count", datafile({object(DAT_DATA, text, "t")}), datafile({object(DAT_DATA, text, "t")}, 3)},
        {"negative object count", datafile({object(DAT_DATA, text, "t")}), datafile({object(DAT_DATA, text, "t")}, 0xFFFFFFFF)},
        {"property length", datafile({prop_ok}), datafile({prop_bad})},
        {"property type", datafile({prop_ok}), datafile({prop_end})},
        {"chunk size beyond the file", datafile({short_text}), datafile({long_text})},
        {"end marker as type", datafile({object(DAT_DATA, text, "t")}), datafile({end_obj})},
        {"negative chunk size", datafile({object(DAT_DATA, text, "t")}), datafile({negative_chunk})},
        {"bitmap height", datafile({object(DAT_BITMAP, bitmap(8, 4, 3, 12), "b")}),
         datafile({object(DAT_BITMAP, bitmap(8, 4, 300, 12), "b")})},
        {"bitmap of zero height", datafile({object(DAT_BITMAP, bitmap(16, 4, 1, 8), "b")}),
         datafile({object(DAT_BITMAP, bitmap(16, 4, 0, 8), "b")})},
        {"bitmap depth", datafile({object(DAT_BITMAP, bitmap(24, 2, 2, 12), "b")}),
         datafile({object(DAT_BITMAP, bitmap(12, 2, 2, 12), "b")})},
        {"32-bit bitmap with alpha", datafile({object(DAT_BITMAP, bitmap(-32, 2, 2, 16), "b")}),
         datafile({object(DAT_BITMAP, bitmap(-32, 2, 2, 12), "b")})},
        {"compiled sprite height", datafile({object(DAT_C_SPRITE, bitmap(8, 3, 3, 9), "c")}),
         datafile({object(DAT_C_SPRITE, bitmap(8, 3, 30, 9), "c")})},
        {"RLE size below its runs", datafile({object(DAT_RLE_SPRITE, rle8(5, 3), "r")}),
         datafile({object(DAT_RLE_SPRITE, rle8(5, 3, -4), "r")})},
        {"RLE run wider than the sprite", datafile({object(DAT_RLE_SPRITE, rle16(6, 2, 6), "r")}),
         datafile({object(DAT_RLE_SPRITE, rle16(3, 2, 6), "r")})},
        {"RLE size above its runs", datafile({object(DAT_RLE_SPRITE, rle16(6, 2, 6), "r")}),
         datafile({object(DAT_RLE_SPRITE, rle16(6, 2, 6, 1 << 30), "r")})},
        {"font without ranges", datafile({object(DAT_FONT, mono_font(1, 32, 40, 8, 8), "f")}),
         datafile({object(DAT_FONT, mono_font(0, 32, 40, 8, 8), "f")})},
        {"font range backwards", datafile({object(DAT_FONT, mono_font(1, 32, 33, 8, 8), "f")}),
         datafile({object(DAT_FONT, bytes().m16(0).m16(1).u8(1).m32(40).m32(32), "f")})},
        {"font glyph size", datafile({object(DAT_FONT, mono_font(1, 32, 34, 9, 10), "f")}),
         datafile({object(DAT_FONT, bytes().m16(0).m16(1).u8(1).m32(32).m32(32).m16(9).m16(500).fill(20), "f")})},
        {"mono and colour ranges in one font", datafile({object(DAT_FONT, mono_font(2, 32, 34, 8, 8), "f")}),
         datafile({object(DAT_FONT, mono_font(2, 32, 34, 8, 8, 8), "f")})},
        {"old font format", datafile({object(DAT_FONT, mono_font(1, 32, 34, 8, 8), "f")}),
         datafile({object(DAT_FONT, bytes().m16(8).fill(95 * 8), "f")})},
        {"sample length", datafile({object(DAT_SAMPLE, sample(8, 100, 100), "s")}),
         datafile({object(DAT_SAMPLE, sample(8, 0x80000000u, 100), "s")})},
        {"stereo 16-bit sample length", datafile({object(DAT_SAMPLE, sample(-16, 25, 100), "s")}),
         datafile({object(DAT_SAMPLE, sample(-16, 26, 100), "s")})},
        {"sample depth", datafile({object(DAT_SAMPLE, sample(16, 50, 100), "s")}),
         datafile({object(DAT_SAMPLE, sample(12, 50, 100), "s")})},
        {"MIDI track length", datafile({object(DAT_MIDI, midi(10, 10), "m")}),
         datafile({object(DAT_MIDI, midi(-10, 10), "m")})},
        {"palette size", datafile({object(DAT_PALETTE, bytes().fill(sizeof(PALETTE)), "p")}),
         datafile({object(DAT_PALETTE, bytes().fill(768), "p")})},
        {"nesting depth", nested(8), nested(40)},
        {"object larger than the datafile around it",
         datafile({object(DAT_FILE, datafile_body({object(DAT_DATA, bytes().fill(40000), "big")}), "n")}),
         datafile({object(DAT_FILE, datafile_body({object(DAT_DATA, bytes().fill(40000), "big")}), "n", 64)})},
    };
}

// Gives the path written, or an empty string when writing failed. Files of the same name replace
// each other and stay until the folder is removed.
std::string write_case(const std::string &name, const bytes &b)
{
    std::string path = every_kind().dir + "/" + name;
    return write_file(path, b.b.data(), b.b.size()) ? path : std::string();
}

}  // namespace

TEST_F(DataCheck, RefusesEachLyingValueAndAcceptsItsHonestTwin)
{
    int i = 0;
    for (const hand_case &c : hand_cases()) {
        SCOPED_TRACE(c.what);
        std::string good = write_case("good" + std::to_string(i) + ".dat", c.good);
        std::string bad = write_case("bad" + std::to_string(i) + ".dat", c.bad);
        i++;
        ASSERT_FALSE(good.empty());
        // The good twin shows that the helper builds a valid file, so that the bad one is not
        // refused for some unrelated mistake in its bytes.
        DATAFILE *d = load_checked_datafile(good.c_str());
        // EXPECT and not ASSERT, so one good file that fails to load does not hide the results of
        // the remaining cases.
        EXPECT_NE(d, nullptr);
        if (d)
            unload_datafile(d);
        EXPECT_FALSE(check_datafile(bad.c_str()));
        EXPECT_EQ(load_checked_datafile(bad.c_str()), nullptr);
    }
}

TEST_F(DataCheck, RefusesWhatIsNoCurrentDatafile)
{
    std::string dir = every_kind().dir;
    bytes garbage;
    // The magic promises packed data, but the bytes behind it are one repeated value.
    garbage.text("slh!").fill(300, 0xA7);
    bytes old_format;
    old_format.text("slh.").text("all.").m16(1).m16(0).fill(8);   // the format of Allegro 1
    bytes raw;
    raw.text("ALL.").m32(0);
    struct { const char *name; bytes b; } cases[] = {
        {"garbage_packed.dat", garbage}, {"not_ours.dat", old_format}, {"no_pack_magic.dat", raw},
        {"empty.dat", bytes()},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = write_case(c.name, c.b);
        EXPECT_FALSE(check_datafile(p.c_str()));
    }
    EXPECT_FALSE(check_datafile((dir + "/missing.dat").c_str()));
    EXPECT_EQ(load_checked_datafile((dir + "/missing.dat").c_str()), nullptr);
    EXPECT_FALSE(check_datafile(dir.c_str()));
    // "a#b" is object b of datafile a to Allegro: never the file checked.
    std::string kinds = every_kind().packed[0];
    // index.htm really is in that datafile, so it is the form of the path that must be refused,
    // not a missing object.
    EXPECT_FALSE(check_datafile((kinds + "#index.htm").c_str()));
    // An empty datafile is well formed.
    std::string none = write_case("none.dat", datafile({}));
    DATAFILE *d = load_checked_datafile(none.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(count_objects(d), 0);
    unload_datafile(d);
}

// ---- what Allegro could not allocate ----

// Pictures, sprites and glyphs up to the pixel limit load; one pixel row
// more is refused before any allocation, even with all its bytes there.
TEST_F(DataCheck, BitmapsAboveThePixelLimitAreRefusedAsTooLarge)
{
    // 4096 * 4096 is 16777216 pixels. The static_assert stops the build if the limit moves, since
    // the sizes below are chosen around it: 65535 * 257 is 16842495 and 8192 * 2049 is 16785408,
    // each less than one row or column pair over.
    const unsigned side = 4096;
    static_assert(4096u * 4096u == CHECK_MAX_PIXELS, "the limit is 4096 by 4096");
    struct {
        const char *what;
        bytes body;
        uint32_t type;
        bool loads;
    } cases[] = {
        {"8-bit bitmap at the limit", bitmap(8, side, side, (long)side * side), DAT_BITMAP, true},
        {"8-bit bitmap one row above", bitmap(8, side, side + 1, (long)side * (side + 1)), DAT_BITMAP, false},
        {"23200 x 23200 with no bytes", bitmap(8, 23200, 23200, 0), DAT_BITMAP, false},
        {"wide 16-bit bitmap above", bitmap(16, 65535, 257, 0), DAT_BITMAP, false},
        {"compiled sprite above", bitmap(8, 8192, 2049, 0), DAT_C_SPRITE, false},
        {"RLE sprite above", bytes().m16(8).m16(8192).m16(2049).m32(0), DAT_RLE_SPRITE, false},
    };
    int i = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write_case("limit" + std::to_string(i++) + ".dat", datafile({object(c.type, c.body, "b")}));
        ASSERT_FALSE(path.empty());
        DATAFILE *d = load_checked_datafile(path.c_str());
        EXPECT_EQ(d != nullptr, c.loads);
        if (d) {
            // After a load that worked there must be no reason left, in particular none from a
            // file refused before.
            EXPECT_EQ(datafile_check_reason(), nullptr);
            // The cast holds for the one case that is expected to load, which is a bitmap.
            EXPECT_EQ(((BITMAP *)d[0].dat)->h, (int)side);
            unload_datafile(d);
        } else {
            // The cases without pixel bytes are also too short for their size. Asking for this
            // very reason shows that the pixel count is judged before the missing bytes are.
            EXPECT_STREQ(datafile_check_reason(), "too large");
        }
        // The two cases with real pixels take 16 MiB each, so they are not left for the final
        // cleanup.
        remove(path.c_str());
    }
    // The JPEG decoder refuses pictures above the same count.
    EXPECT_EQ((long)CHECK_MAX_PIXELS, (long)JPG_MAX_PIXELS);
}

namespace {

// The address space this process has mapped now, in bytes.
long long mapped_bytes()
{
    // VmSize is the total address space, the same quantity that RLIMIT_AS limits, so a limit can
    // be set as this value plus what may still be taken.
    FILE *f = fopen("/proc/self/status", "r");
    long long kb = -1;
    char line[256];
    while (f && fgets(line, sizeof line, f))
        if (sscanf(line, "VmSize: %lld kB", &kb) == 1)
            break;
    if (f)
        fclose(f);
    return kb * 1024;
}

// A datafile of one binary object of `size` bytes whose bytes are a hole of
// the file: nothing is written, the check passes over them by a seek.
bool write_sparse_object(const std::string &path, long long size)
{
    // object() gets an empty body but a declared `size`, so `head` is everything up to the data.
    // The size must fit a positive 32-bit number; 600 MiB, or 629145600, does.
    bytes head = datafile({object(DAT_DATA, bytes(), "big", size)});
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(head.b.data(), 1, head.b.size(), f) == head.b.size();
    // Lengthens the file to what the header declares. The header may still be in stdio's buffer;
    // fclose writes it at the start, inside the length set here.
    ok = ok && ftruncate(fileno(f), (off_t)(head.b.size() + size)) == 0;
    // fclose is called first so that the file is closed even when an earlier step failed, and its
    // own result counts because the header may be written only then.
    return fclose(f) == 0 && ok;
}

// In a child with `spare` bytes of address space beyond what it has mapped:
// exits 0 when the file loaded, 2 when it was refused for memory, 3 for any
// other refusal. An abort inside Allegro ends the child by a signal.
void load_under_limit(const std::string &path, long long spare)
{
    struct rlimit lim;
    // Measured in the child just before limiting it, so `spare` is what is left for the load. The
    // hard limit is lowered too, which an ordinary process cannot undo; this is why it must not
    // run in the test process itself.
    lim.rlim_cur = lim.rlim_max = (rlim_t)(mapped_bytes() + spare);
    // A code of its own, so that a limit that could not be set is not mistaken for one of the
    // results.
    if (setrlimit(RLIMIT_AS, &lim) != 0)
        _exit(4);
    DATAFILE *d = load_checked_datafile(path.c_str());
    // _exit ends the child without exit handlers or static destructors, which belong to the parent
    // and might need memory the child no longer has.
    if (d)
        _exit(0);
    const char *why = datafile_check_reason();
    _exit(why && strcmp(why, "out of memory") == 0 ? 2 : 3);
}

}  // namespace

// A data object that fits the file but not the memory: today a failed
// allocation inside load_datafile frees twice and aborts.
TEST_F(DataCheck, AnObjectThatCannotBeAllocatedIsRefusedWithoutAbort)
{
#if PAGINOR_ASAN
    GTEST_SKIP() << "an address-space limit does not combine with the sanitizer's shadow memory";
#endif
    ::testing::FLAGS_gtest_death_test_style = "fast";
    std::string small = every_kind().dir + "/sparse_small.dat", big = every_kind().dir + "/sparse_big.dat";
    ASSERT_TRUE(write_sparse_object(small, 64LL << 20));
    ASSERT_TRUE(write_sparse_object(big, 600LL << 20));
    // Lies between the two objects: 64 MiB fits into 300 MiB of spare space, 600 MiB cannot.
    const long long spare = 300LL << 20;
    // In the "fast" style the child is forked from this process and goes straight to the
    // statement, so it sees Allegro already started and the fixtures already built.
    EXPECT_EXIT(load_under_limit(small, spare), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(load_under_limit(big, spare), ::testing::ExitedWithCode(2), "");
    // Without a limit the same file passes.
    EXPECT_TRUE(check_datafile(big.c_str()));
    remove(small.c_str());
    remove(big.c_str());
}

// Allegro reads "#" in a path as an object inside a datafile and converts
// names through its text format: folders with either still load.
TEST_F(DataCheck, DatafilesLoadFromFoldersWithHashesAndLettersBeyondAscii)
{
    // The second name is split into two literals because a hex escape takes every hex digit after
    // it: written together, the letter b would become part of \x85. The fourth name holds a byte
    // that is not valid UTF-8, the last one a space and a quote.
    const char *folders[] = {"with#hash", "z\xc4\x85" "b_\xe6\x97\xa5\xe6\x9c\xac", "#", "latin\xb1-not-utf8", "a b'c"};
    for (const char *f : folders) {
        SCOPED_TRACE(f);
        std::string dir = every_kind().dir + "/" + f;
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        std::string path = dir + "/kinds.dat";
        ASSERT_EQ(run_quiet("cp " + shell_quote(every_kind().packed[1]) + " " + shell_quote(path)), 0);
        DATAFILE *d = load_checked_datafile(path.c_str());
        ASSERT_NE(d, nullptr);
        // Finding a known object shows that the file itself was opened, and that a "#" in the
        // folder name was not read as the start of an object name.
        EXPECT_NE(find_datafile_object(d, "index.htm"), nullptr);
        unload_datafile(d);
    }
    // The loop has made the folder "#", so only the file is missing here; the reason must tell
    // that apart from damaged contents.
    EXPECT_EQ(load_checked_datafile((every_kind().dir + "/#/missing.dat").c_str()), nullptr);
    EXPECT_STREQ(datafile_check_reason(), "cannot be read");
}

// ---- damaged real datafiles ----

namespace {

// A linear congruential generator that wraps at 32 bits, so a given seed repeats the same damage
// on each run and a failing trial can be found again by its number.
uint32_t next_random(uint32_t *state)
{
    *state = *state * 1664525u + 1013904223u;
    // Drops the low 8 bits, which repeat after short periods in such a generator. Results are
    // therefore below 2^24.
    return *state >> 8;
}

// Flips 1 to 3 bytes of `orig` `trials` times; whatever passes the check is
// loaded in this process, so a crash in Allegro's loader fails the test.
void damage_and_load(const std::string &tag, const std::vector<unsigned char> &orig, int trials, uint32_t seed,
                     size_t keep_head)
{
    std::string path = every_kind().dir + "/damaged_" + tag + ".dat";
    uint32_t state = seed;
    for (int t = 0; t < trials; t++) {
        // A fresh copy each time, so damage does not pile up over the trials.
        std::vector<unsigned char> b = orig;
        int flips = 1 + next_random(&state) % 3;
        // The size test keeps the remainder below from dividing by zero when nothing follows the
        // kept head.
        for (int k = 0; k < flips && b.size() > keep_head; k++) {
            size_t at = keep_head + next_random(&state) % (b.size() - keep_head);
            // The value is 1 to 255 and never 0, so each XOR changes its byte; only two hits on
            // the same place could cancel out.
            b[at] ^= (unsigned char)(1 + next_random(&state) % 255);
        }
        // About one trial in eight also cuts the file short, to a length from keep_head up to the
        // full size.
        if (next_random(&state) % 8 == 0)
            b.resize(keep_head + next_random(&state) % (b.size() - keep_head + 1));
        // A failed ASSERT leaves only this helper; the calling test goes on with its next file.
        ASSERT_TRUE(write_file(path, b.data(), b.size()));
        if (check_datafile(path.c_str())) {
            // The plain loader, which trusts its input: passing the check has to be enough for it
            // to succeed, not merely to survive.
            DATAFILE *d = load_datafile(path.c_str());
            ASSERT_NE(d, nullptr) << tag << " trial " << t << " passed the check but did not load";
            unload_datafile(d);
        }
    }
}

}  // namespace

TEST_F(DataCheck, DamagedDatafilesFromDatNeverCrashTheLoader)
{
    for (int c = 0; c < 3; c++) {
        std::vector<unsigned char> orig = read_whole(every_kind().packed[c]);
        // Guards the damage below: with too few bytes behind the magic the trials would test next
        // to nothing.
        ASSERT_GT(orig.size(), 100u);
        // Damage past the packing magic, so the trials test the contents.
        damage_and_load("kinds" + std::to_string(c), orig, 400, 1234u + c, 4);
        // The seed is made from depth and setting, 99 * 15 + 0 = 1485 for the first file, so the
        // files do not all get the same sequence of damage.
        for (int bpp : {15, 32}) {
            std::vector<unsigned char> depth = read_whole(depth_file(bpp, c));
            damage_and_load("depth" + std::to_string(bpp) + "_" + std::to_string(c), depth, 150, 99u * bpp + c, 4);
        }
    }
}

TEST_F(DataCheck, CorruptWholeFilePackingNeverCrashes)
{
    std::vector<unsigned char> orig = read_whole(every_kind().packed[2]);
    // Makes sure that this is the file packed as a whole; otherwise the random bytes would land in
    // plain headers instead of the packed stream.
    ASSERT_EQ(memcmp(orig.data(), "slh!", 4), 0);
    std::string path = every_kind().dir + "/lzss.dat";
    uint32_t state = 77;
    for (int t = 0; t < 300; t++) {
        std::vector<unsigned char> b = orig;
        // A run of random bytes anywhere in the packed stream: flag bytes that
        // turn literals into back references and lengths that run past the end.
        size_t at = 4 + next_random(&state) % (b.size() - 4);
        // 1 to 64 bytes; the loop also stops at the end of the file, so a run that starts near it
        // is cut off.
        size_t len = 1 + next_random(&state) % 64;
        for (size_t i = at; i < b.size() && i < at + len; i++)
            b[i] = (unsigned char)next_random(&state);
        ASSERT_TRUE(write_file(path, b.data(), b.size()));
        if (check_datafile(path.c_str())) {
            DATAFILE *d = load_datafile(path.c_str());
            ASSERT_NE(d, nullptr);
            unload_datafile(d);
        }
    }
}

TEST_F(DataCheck, InstalledGameDatafilesPassOrAreRefusedWithoutCrash)
{
    std::vector<std::string> found;
    // Folders that do not exist just give no lines, since find's error output is thrown away.
    const char *roots[] = {"/usr/share/games", "/usr/games", "/usr/share/allegro4", "/usr/share/allegro"};
    for (const char *root : roots) {
        std::string cmd = std::string("find ") + root + " -maxdepth 4 -type f -name '*.dat' 2>/dev/null";
        FILE *p = popen(cmd.c_str(), "r");
        if (!p)
            continue;
        char line[1024];
        // The limit of 20 files keeps the test short on a machine with many games.
        while (fgets(line, sizeof line, p) && found.size() < 20) {
            line[strcspn(line, "\n")] = 0;
            std::vector<unsigned char> head = read_whole(line);
            // Many programs call their files .dat. Three letters take both "slh." and "slh!", and
            // 8 bytes leave something to damage behind the 4 that are kept.
            if (head.size() >= 8 && memcmp(head.data(), "slh", 3) == 0)
                found.push_back(line);
        }
        pclose(p);
    }
    if (found.empty())
        GTEST_SKIP() << "no Allegro game datafiles installed";
    for (const std::string &f : found) {
        SCOPED_TRACE(f);
        std::vector<unsigned char> orig = read_whole(f);
        // A refusal is no failure here, as nothing is known about these files; only one that
        // passes the check must also load.
        if (check_datafile(f.c_str())) {
            DATAFILE *d = load_datafile(f.c_str());
            ASSERT_NE(d, nullptr);
            unload_datafile(d);
        }
        // Works on a copy in the fixtures' folder, never on the installed file. The shared tag
        // makes each game overwrite the same damaged_game.dat.
        damage_and_load("game", orig, 40, 5u, 4);
    }
}

// ---- 8-bit bitmaps and their own palettes ----

namespace {

// Real 8-bit pictures of a game (powermanga-data), grabbed with Allegro's
// own dat as its grabber stores them: a bitmap and a palette object apart.
const char *const game_pictures[] = {
    "/usr/share/games/powermanga/graphics/right_options_panel.pcx",
    "/usr/share/games/powermanga/graphics/top_scores_panel.pcx",
};

// Allegro's own conversion of the picture at `path` through its palette:
// the 8-bit picture and its palette as load_pcx reads them, blitted to
// `depth` with that palette selected.
BITMAP *converted_through_own_palette(const std::string &path, int depth)
{
    PALETTE pal;
    int saved = get_color_conversion();
    set_color_conversion(COLORCONV_NONE);
    BITMAP *b8 = load_pcx(path.c_str(), pal);
    set_color_conversion(saved);
    if (!b8 || bitmap_color_depth(b8) != 8)
        return NULL;
    BITMAP *out = create_bitmap_ex(depth, b8->w, b8->h);
    select_palette(pal);
    blit(b8, out, 0, 0, 0, 0, b8->w, b8->h);
    unselect_palette();
    destroy_bitmap(b8);
    return out;
}

// Pixels of `a` and `b` that differ (-1 when their sizes differ).
long differing_pixels(BITMAP *a, BITMAP *b)
{
    if (!a || !b || a->w != b->w || a->h != b->h || bitmap_color_depth(a) != bitmap_color_depth(b))
        return -1;
    long n = 0;
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++)
            n += getpixel(a, x, y) != getpixel(b, x, y);
    return n;
}

class OwnPalettes : public ::testing::Test {
protected:
    std::string dir;
    int saved_conversion = 0;
    void SetUp() override
    {
        start_allegro_for_tests();
        for (const char *p : game_pictures)
            if (access(p, R_OK) != 0)
                GTEST_SKIP() << p << " missing (powermanga-data, scripts/install-deps.sh)";
        saved_conversion = get_color_conversion();
        set_color_conversion(COLORCONV_TOTAL);
        set_color_depth(32);
        dir = make_temp_dir("palettes");
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(run_quiet("cp " + shell_quote(game_pictures[0]) + " " + shell_quote(dir + "/a.pcx") + " && cp " +
                            shell_quote(game_pictures[1]) + " " + shell_quote(dir + "/b.pcx")),
                  0);
    }
    void TearDown() override
    {
        set_color_conversion(saved_conversion);
        if (!dir.empty())
            run_quiet("rm -rf " + shell_quote(dir));
    }
    int dat(const std::string &args) { return run_quiet("cd " + shell_quote(dir) + " && dat " + args); }
};

}  // namespace

// Each 8-bit bitmap is drawn through its own palette: the palette object of
// its name, else the datafile's first one, exactly as Allegro converts the
// picture through that palette; without one it converts as Allegro's loader
// always did and the load says so.
TEST_F(OwnPalettes, EightBitBitmapsConvertThroughTheirOwnPaletteAsAllegroDoes)
{
    // Two pictures, each with a palette of its own name.
    ASSERT_EQ(dat("-a -t PAL two.dat a.pcx && dat two.dat A_PCX NAME=A_TMP && dat -a -t PAL two.dat b.pcx && "
                  "dat two.dat B_PCX NAME=B_TMP && dat -a -bpp 8 -t BMP two.dat a.pcx b.pcx && "
                  "dat two.dat A_TMP NAME=A_PCX && dat two.dat B_TMP NAME=B_PCX"), 0);
    // One picture and a palette of another name; the other picture alone.
    ASSERT_EQ(dat("-a -t PAL one.dat a.pcx && dat one.dat A_PCX NAME=GAME_PAL && dat -a -bpp 8 -t BMP one.dat a.pcx"),
              0);
    ASSERT_EQ(dat("-a -bpp 8 -t BMP none.dat b.pcx"), 0);
    BITMAP *want_a = converted_through_own_palette(dir + "/a.pcx", 32);
    BITMAP *want_b = converted_through_own_palette(dir + "/b.pcx", 32);
    ASSERT_NE(want_a, nullptr);
    ASSERT_NE(want_b, nullptr);

    struct { const char *file; int unpaletted; } cases[] = {{"two.dat", 0}, {"one.dat", 0}, {"none.dat", 1}};
    for (auto &c : cases)
        for (int mapped : {0, 1}) {
            SCOPED_TRACE(std::string(c.file) + (mapped ? " mapped" : ""));
            std::string path = dir + "/" + c.file;
            DATAFILE *d = mapped ? load_mapped_datafile(path.c_str()) : load_checked_datafile(path.c_str());
            ASSERT_NE(d, nullptr);
            const char *names[UNPALETTED_NAMES];
            EXPECT_EQ(unpaletted_bitmaps(names, UNPALETTED_NAMES), c.unpaletted);
            // Allegro's own load of the same file: through the palette selected.
            DATAFILE *plain = load_datafile(path.c_str());
            ASSERT_NE(plain, nullptr);
            for (int i = 0; d[i].type != DAT_END; i++) {
                if (d[i].type != DAT_BITMAP)
                    continue;
                const char *name = get_datafile_property(&d[i], DAT_NAME);
                BITMAP *got = datafile_picture(&d[i]);
                ASSERT_NE(got, nullptr) << name;
                EXPECT_EQ(bitmap_color_depth(got), 32) << name;
                BITMAP *as_allegro = (BITMAP *)plain[i].dat;
                if (c.unpaletted) {
                    EXPECT_STREQ(names[0], "B_PCX");
                    EXPECT_EQ(differing_pixels(got, as_allegro), 0) << name;
                    continue;
                }
                BITMAP *want = !strcmp(name, "A_PCX") ? want_a : want_b;
                EXPECT_EQ(differing_pixels(got, want), 0) << name;
                // The false colours of the palette selected are gone.
                EXPECT_GT(differing_pixels(got, as_allegro), got->w * got->h / 4) << name;
            }
            // A picture name finds the bitmap, not its palette of that name before it.
            for (const char *name : { "A_PCX", "a_pcx", "B_PCX" }) {
                DATAFILE *e = find_picture_entry(d, name);
                if (e)
                    EXPECT_EQ(e->type, DAT_BITMAP) << name;
            }
            EXPECT_NE(find_picture_entry(d, c.unpaletted ? "B_PCX" : "A_PCX"), nullptr);
            unload_datafile(plain);
            mapped ? unload_mapped_datafile(d) : unload_datafile(d);
        }
    // The two pictures' palettes differ: each bitmap took its own.
    PALETTE pa, pb;
    BITMAP *a8 = load_pcx((dir + "/a.pcx").c_str(), pa), *b8 = load_pcx((dir + "/b.pcx").c_str(), pb);
    EXPECT_NE(memcmp(pa, pb, sizeof pa), 0);
    destroy_bitmap(a8);
    destroy_bitmap(b8);
    destroy_bitmap(want_a);
    destroy_bitmap(want_b);
}
