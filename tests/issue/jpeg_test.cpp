// Tests of the JPEG decoder and the "JPG " datafile type. Pictures are made
// at test time with libjpeg-turbo's cjpeg from the small sources in
// tests/fixtures/issue/jpeg, and checked against djpeg's accurate integer
// decoding of the same files.
#include <gtest/gtest.h>

#include "issue/jpeg.h"
#include "issue/jpeg_internal.h"

#include <allegro/internal/aintern.h>

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> bytes;

// The folder name is held in a function-local static, empty until work_dir makes the folder.
// work_dir calls this function before it registers remove_work_dir with atexit, so the string is
// built first and destroyed last, and the handler can still read it while the process ends.
std::string &work_dir_name()
{
    static std::string dir;
    return dir;
}

void remove_work_dir()
{
    // The quotes keep the path one shell word. The handler is registered after the name has been
    // set, so the command never runs with an empty path.
    std::string cmd = "rm -rf '" + work_dir_name() + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", work_dir_name().c_str());
}

// A folder of this process's own for the pictures it makes, removed at exit.
const char *work_dir()
{
    std::string &dir = work_dir_name();
    // An empty name means that no folder has been made yet. The first call makes it and registers
    // its removal once; later calls return the same path.
    if (dir.empty()) {
        // mkdtemp writes the chosen name over the six X characters, so the template must be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/paginor-jpeg-XXXXXX";
        if (!mkdtemp(tmpl))
            abort();
        dir = tmpl;
        atexit(remove_work_dir);
    }
    return dir.c_str();
}

std::string fixture(const char *name)
{
    return std::string(PAGINOR_FIXTURES) + "/issue/jpeg/" + name;
}

std::string temp_path(const std::string &name)
{
    return std::string(work_dir()) + "/" + name;
}

// A file that cannot be opened gives an empty vector, the same as an empty file. Callers that need
// content have to check: after a failed djpeg run, for example, parse_pnm gets no bytes and
// returns a picture of width 0.
bytes read_all(const std::string &path)
{
    bytes out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    unsigned char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

// ASSERT macros return from the function they stand in, so this one must be void. A failure here
// ends write_all but not the test that called it. Empty input is allowed: fwrite returns 0, which
// equals b.size(), and an empty file is left behind.
void write_all(const std::string &path, const bytes &b)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(b.data(), 1, b.size(), f), b.size());
    fclose(f);
}

// Encodes fixture `source` with cjpeg `options` into a file named `name`.
std::string encode(const std::string &name, const char *source, const char *options)
{
    // All pictures share one folder, so encoding again under a name replaces the earlier file.
    // Read the bytes before the name is used a second time. A failed cjpeg run is reported by
    // EXPECT, since a function with a return value cannot use ASSERT, and the path is returned all
    // the same.
    std::string out = temp_path(name);
    std::string cmd = std::string("cjpeg ") + options + " -outfile '" + out + "' '" + fixture(source) + "'";
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
    return out;
}

struct rgb_picture {
    int w = 0, h = 0;
    std::vector<int> rgb;   // w * h * 3
};

// Parses a binary PGM or PPM into RGB.
rgb_picture parse_pnm(const bytes &b)
{
    rgb_picture p;
    int maxval = 0, channels = 0;
    char kind[3] = { 0 };
    int consumed = 0;
    // 64 bytes are enough for the short headers parsed here. The string copy also ends in a zero
    // byte, so sscanf cannot run on into the pixel data or past the end of a short file.
    std::string head(b.begin(), b.begin() + (b.size() < 64 ? b.size() : 64));
    // %n stores how many characters were read but is not counted in the result, so a full header
    // gives 4. A comment line in the header would stop the number parsing and give the empty
    // picture.
    if (sscanf(head.c_str(), "%2s %d %d %d%n", kind, &p.w, &p.h, &maxval, &consumed) != 4)
        return rgb_picture();
    channels = strcmp(kind, "P6") == 0 ? 3 : strcmp(kind, "P5") == 0 ? 1 : 0;
    // One whitespace byte separates the maximum value from the pixels. For "P6\n64 48\n255\n"
    // consumed is 12, so the pixels start at offset 13.
    size_t start = consumed + 1;
    if (!channels || maxval != 255 || b.size() < start + (size_t)p.w * p.h * channels)
        return rgb_picture();
    // A grey sample is pushed three times, so that a P5 picture compares element by element with
    // the RGB list that pixels makes of a bitmap.
    for (int i = 0; i < p.w * p.h; i++)
        for (int c = 0; c < 3; c++)
            p.rgb.push_back(b[start + i * channels + (channels == 3 ? c : 0)]);
    return p;
}

// djpeg's accurate integer decoding without smoothing, as RGB.
rgb_picture reference(const std::string &jpg, const char *extra = "")
{
    // The decoded picture is written beside its source as name.jpg.pnm. djpeg writes P5 for grey
    // output and P6 for colour, and parse_pnm takes either.
    std::string out = jpg + ".pnm";
    std::string cmd = std::string("djpeg -dct int -nosmooth ") + extra + " -outfile '" + out + "' '" + jpg + "'";
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
    return parse_pnm(read_all(out));
}

// Reads a bitmap back as 8-bit channels, going by the depth of the bitmap itself and not by the
// global colour depth, which may have changed since the decoding. At 32 bits the channel positions
// come from Allegro's global shifts, so tests that change the shifts must call this before they
// restore them.
rgb_picture pixels(BITMAP *bmp)
{
    rgb_picture p;
    p.w = bmp->w;
    p.h = bmp->h;
    int depth = bitmap_color_depth(bmp);
    for (int y = 0; y < bmp->h; y++)
        for (int x = 0; x < bmp->w; x++) {
            int c = getpixel(bmp, x, y);
            p.rgb.push_back(getr_depth(depth, c));
            p.rgb.push_back(getg_depth(depth, c));
            p.rgb.push_back(getb_depth(depth, c));
        }
    return p;
}

// Compares raw pixel values and requires equal depth, which is stricter than comparing the output
// of pixels: at 32 bits a difference outside the three colour channels counts as well.
bool same_pixels(BITMAP *a, BITMAP *b)
{
    if (a->w != b->w || a->h != b->h || bitmap_color_depth(a) != bitmap_color_depth(b))
        return false;
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++)
            if (getpixel(a, x, y) != getpixel(b, x, y))
                return false;
    return true;
}

// Decodes from an exactly sized heap copy, so a sanitizer build sees any
// read past the end.
BITMAP *decode(const bytes &b, RGB *pal = NULL)
{
    // malloc(0) may return NULL, so empty input gets one byte while the decoder is still told a
    // size of 0. The memcpy is skipped then because data() of an empty vector may be null.
    unsigned char *copy = (unsigned char *)malloc(b.size() ? b.size() : 1);
    if (!b.empty())
        memcpy(copy, b.data(), b.size());
    BITMAP *bmp = load_memory_jpg(copy, (long)b.size(), pal);
    // The source is freed before the bitmap is returned, so a bitmap that still pointed into the
    // file's bytes would show up under a sanitizer as soon as a test reads its pixels.
    free(copy);
    return bmp;
}

// The "JPG " object the datafile loader makes of these bytes, from an
// exactly sized heap copy (the object takes it).
void *make_object(const bytes &b, long max_pixels = JPG_MAX_PIXELS)
{
    // Allocated with Allegro's allocator, unlike the copy in decode, because the object takes the
    // block over. Nothing is freed here, and callers release the object with destroy_datafile_jpg.
    unsigned char *copy = (unsigned char *)_al_malloc(b.size() ? b.size() : 1);
    if (!b.empty())
        memcpy(copy, b.data(), b.size());
    return make_jpg_object(copy, (long)b.size(), max_pixels);
}

// Offset of the first segment with marker `code` (on its 0xFF), walking the
// segments from SOI; -1 if it does not come before the scan data.
long find_segment(const bytes &b, int code)
{
    // Starts at offset 2, behind the two bytes of SOI. Each step needs four readable bytes, marker
    // and length, and the walk gives up at the first place that does not begin with 0xFF.
    size_t i = 2;
    while (i + 3 < b.size() && b[i] == 0xFF) {
        if (b[i + 1] == code)
            return (long)i;
        // This test comes after the comparison with the wanted code, so SOS itself can be found,
        // while a search for anything else ends here and does not wander into entropy-coded data.
        if (b[i + 1] == 0xDA)
            return -1;
        // The big-endian length counts its own two bytes but not the marker, hence the extra 2. An
        // APP0 of length 16 at offset 2 leads to offset 20.
        i += 2 + (b[i + 2] << 8) + b[i + 3];
    }
    return -1;
}

// Gives every segment with marker `from` the marker `to`.
bytes rename_segments(bytes b, int from, int to)
{
    size_t i = 2;
    while (i + 3 < b.size() && b[i] == 0xFF && b[i + 1] != 0xDA) {
        // Changing the marker code alone leaves lengths and offsets as they were, so the walk goes
        // on correctly. Renaming 0xC4 or 0xDB to 0xFE turns tables into comments: the picture
        // loses them and is otherwise a well-formed file.
        if (b[i + 1] == from)
            b[i + 1] = (unsigned char)to;
        i += 2 + (b[i + 2] << 8) + b[i + 3];
    }
    return b;
}

// Works on its own copy and returns it. Offsets behind the insertion point move by what.size(), so
// offsets found in the base picture hold for one insertion into that base and not for a second one
// further on.
bytes insert_at(bytes b, long at, const bytes &what)
{
    b.insert(b.begin() + at, what.begin(), what.end());
    return b;
}

// After the APP0 segment (the place cjpeg leaves for more headers).
long after_app0(const bytes &b)
{
    // The data must have an APP0 segment, since the -1 of a failed search is not handled here. For
    // a header as cjpeg writes it, at offset 2 with length 16, the result is 20.
    long app0 = find_segment(b, 0xE0);
    return app0 + 2 + (b[app0 + 2] << 8) + b[app0 + 3];
}

class JpegTest : public testing::Test {
protected:
    // Allegro is installed once, without a window or input, and not again if a system driver is
    // already in place. The bitmap and datafile functions used below need the library to be
    // initialised.
    static void SetUpTestSuite()
    {
        if (!system_driver)
            install_allegro(SYSTEM_NONE, &errno, atexit);
    }
    // Decoding follows the global colour depth, and several tests leave another depth set. Going
    // back to 24 before each test keeps them independent of their order.
    void SetUp() override { set_color_depth(24); }
};

// ---------------------------------------------------------------------------
// Pictures made by cjpeg agree with djpeg

struct encode_case {
    const char *name, *source, *options;
};

// The cases cross the sampling layouts with sizes that do not fill whole MCUs, extreme qualities,
// optimized Huffman tables and restart intervals. At 17 x 21 with 2x2 sampling, for instance,
// there are 2 x 2 MCUs of 16 pixels, so the right and bottom ones are mostly padding. For -restart
// a plain number counts rows of MCUs and a B suffix counts single MCUs. Quality 2 needs -baseline,
// which keeps quantization values within 255; without it the picture is among the refused ones.
const encode_case agreement_cases[] = {
    { "grey", "photo.ppm", "-grayscale" },
    { "grey_odd", "odd.ppm", "-grayscale" },
    { "grey_line", "line.ppm", "-grayscale" },
    { "grey_restart_rows", "photo.ppm", "-grayscale -restart 1" },
    { "s444", "photo.ppm", "-sample 1x1" },
    { "s422", "photo.ppm", "-sample 2x1" },
    { "s420", "photo.ppm", "-sample 2x2" },
    { "s420_17x21", "odd.ppm", "-sample 2x2" },
    { "s422_17x21", "odd.ppm", "-sample 2x1" },
    { "s444_17x21", "odd.ppm", "-sample 1x1" },
    { "s420_45x1", "line.ppm", "-sample 2x2" },
    { "s422_17x1", "narrow.ppm", "-sample 2x1" },
    { "q2", "photo.ppm", "-quality 2 -baseline" },
    { "q100", "photo.ppm", "-quality 100" },
    { "q100_444", "photo.ppm", "-quality 100 -sample 1x1" },
    { "baseline_q1", "photo.ppm", "-baseline -quality 1" },
    { "optimized", "photo.ppm", "-optimize" },
    { "optimized_444_q95", "photo.ppm", "-optimize -sample 1x1 -quality 95" },
    { "restart_rows_420", "photo.ppm", "-restart 1" },
    { "restart_rows_444", "photo.ppm", "-sample 1x1 -restart 1" },
    { "restart_2rows_422", "photo.ppm", "-sample 2x1 -restart 2" },
    { "restart_3mcus_420", "photo.ppm", "-restart 3B" },
    { "restart_every_mcu_444", "photo.ppm", "-sample 1x1 -restart 1B" },
    { "restart_2mcus_odd", "odd.ppm", "-restart 2B -optimize" },
};

TEST_F(JpegTest, PicturesAgreeWithTheReferenceDecoder)
{
    for (const encode_case &c : agreement_cases) {
        SCOPED_TRACE(c.name);
        std::string jpg = encode(std::string(c.name) + ".jpg", c.source, c.options);
        rgb_picture want = reference(jpg);
        // A missing or unreadable djpeg result has width 0. Without this stop the comparison would
        // report confusing size differences.
        ASSERT_GT(want.w, 0);
        BITMAP *bmp = decode(read_all(jpg));
        ASSERT_NE(bmp, nullptr);
        EXPECT_EQ(bitmap_color_depth(bmp), 24);
        rgb_picture got = pixels(bmp);
        destroy_bitmap(bmp);
        ASSERT_EQ(got.w, want.w);
        ASSERT_EQ(got.h, want.h);
        size_t close = 0;
        int worst = 0;
        for (size_t i = 0; i < got.rgb.size(); i++) {
            int d = abs(got.rgb[i] - want.rgb[i]);
            // Differences of 1 are expected in colour pictures, because this decoder cuts colour
            // results toward zero while djpeg rounds them.
            close += d <= 1;
            worst = d > worst ? d : worst;
        }
        // Multiplying both sides avoids a division. A 64 x 48 picture has 9216 channels, so at
        // least 9124 must be within 1 and at most 92 may be further off.
        EXPECT_GE(close * 100, got.rgb.size() * 99) << "worst difference " << worst;
        if (strstr(c.options, "-grayscale")) {
            // Grey pictures take the same path as the reference: no rounding apart.
            EXPECT_EQ(got.rgb, want.rgb);
            for (size_t i = 0; i < got.rgb.size(); i += 3) {
                ASSERT_EQ(got.rgb[i], got.rgb[i + 1]);
                ASSERT_EQ(got.rgb[i], got.rgb[i + 2]);
            }
        }
    }
}

TEST_F(JpegTest, FirstScanOfLuminanceAloneGivesGreyPicture)
{
    std::string scans = temp_path("scans.txt");
    // The script puts each component in a scan of its own and gives no progression parameters, so
    // the file stays sequential. Its first scan holds the luminance alone, and the decoder is
    // expected to make a grey picture of that scan and leave the chrominance scans unused.
    write_all(scans, bytes{ '0', ';', '\n', '1', ';', '\n', '2', ';', '\n' });
    std::string opts = "-scans '" + scans + "'";
    std::string jpg = encode("scans.jpg", "photo.ppm", opts.c_str());
    // With -grayscale djpeg puts out the luminance by itself, which is what the first scan holds.
    // There is no colour step on either side, so the match has to be exact.
    rgb_picture want = reference(jpg, "-grayscale");
    BITMAP *bmp = decode(read_all(jpg));
    ASSERT_NE(bmp, nullptr);
    rgb_picture got = pixels(bmp);
    destroy_bitmap(bmp);
    EXPECT_EQ(got.rgb, want.rgb);
}

TEST_F(JpegTest, RestartIntervalOfZeroMeansNoRestarts)
{
    bytes plain = read_all(encode("dri0.jpg", "photo.ppm", "-sample 2x1"));
    // A DRI segment of length 4: two length bytes and a 16-bit interval of 0. If the decoder took
    // 0 for a real interval it would look for restart markers that the stream does not have.
    bytes with_dri = insert_at(plain, after_app0(plain), bytes{ 0xFF, 0xDD, 0x00, 0x04, 0x00, 0x00 });
    BITMAP *a = decode(plain), *b = decode(with_dri);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pixels(a).rgb, pixels(b).rgb);
    destroy_bitmap(a);
    destroy_bitmap(b);
}

TEST_F(JpegTest, ThumbnailsAndCommentsAreSteppedOver)
{
    bytes base = read_all(encode("steps.jpg", "odd.ppm", "-sample 2x1"));
    BITMAP *plain = decode(base);
    ASSERT_NE(plain, nullptr);
    std::vector<int> want = pixels(plain).rgb;
    destroy_bitmap(plain);

    // A 2 x 1 thumbnail whose pixels look like markers, so that a scan that
    // did not step over it would stop at them.
    long app0 = find_segment(base, 0xE0);
    bytes thumb = base;
    // Two RGB pixels add 6 bytes, so the length goes from 16 to 22. Length, thumbnail size and
    // inserted pixels have to agree, or the next segment would be looked for in the wrong place.
    thumb[app0 + 3] += 6;          // segment length
    thumb[app0 + 16] = 2;          // thumbnail width
    thumb[app0 + 17] = 1;          // thumbnail height
    // The thumbnail data begins 18 bytes after the marker's 0xFF. The pixels spell EOI, a
    // progressive frame and APP1, each of which would end or refuse the picture if it were taken
    // for a real marker.
    thumb = insert_at(thumb, app0 + 18, bytes{ 0xFF, 0xD9, 0xFF, 0xC2, 0xFF, 0xE1 });
    // Length 8 covers its own two bytes and six of text. The text again contains EOI and a
    // progressive frame marker, so a search for the next 0xFF that ignored the length would fail.
    bytes comment = { 0xFF, 0xFE, 0x00, 0x08, 0xFF, 0xD9, 'x', 0xFF, 0xC2, 'y' };
    struct step_case {
        const char *name;
        bytes data;
    };
    // Every variant must give the pixels of the unchanged picture. The three stray bytes of the
    // last case contain no 0xFF, so they are passed over on the way to the next marker; an extra
    // 0xFF in front of a marker is a refusal, tested further down.
    const step_case cases[] = {
        { "thumbnail", thumb },
        { "comment after SOI", insert_at(base, 2, comment) },
        { "comment before the frame", insert_at(base, find_segment(base, 0xC0), comment) },
        { "comment before the scan", insert_at(base, find_segment(base, 0xDA), comment) },
        { "bytes between segments", insert_at(base, find_segment(base, 0xC4), bytes{ 0x00, 0x12, 0x34 }) },
    };
    for (const step_case &c : cases) {
        SCOPED_TRACE(c.name);
        BITMAP *bmp = decode(c.data);
        ASSERT_NE(bmp, nullptr);
        EXPECT_EQ(pixels(bmp).rgb, want);
        destroy_bitmap(bmp);
    }
}

TEST_F(JpegTest, ScanCutShortKeepsWhatWasDecodedAndLeavesTheRestBlack)
{
    bytes full = read_all(encode("cut.jpg", "photo.ppm", "-sample 1x1"));
    long sos = find_segment(full, 0xDA);
    ASSERT_GT(sos, 0);
    // Offset of the first entropy-coded byte: the SOS marker, plus its length, behind the start of
    // the segment.
    long data = sos + 2 + (full[sos + 2] << 8) + full[sos + 3];
    BITMAP *whole = decode(full);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(jpg_decodes_whole(full.data(), (long)full.size()), 1);
    rgb_picture want = pixels(whole);
    destroy_bitmap(whole);
    long size = (long)full.size();
    // The cuts leave no scan data, one byte, about half, all but the last 40 bytes, and everything
    // except the two bytes of EOI.
    for (long keep : { data, data + 1, data + (size - data) / 2, size - 40, size - 2 }) {
        SCOPED_TRACE(keep);
        BITMAP *bmp = decode(bytes(full.begin(), full.begin() + keep));
        ASSERT_NE(bmp, nullptr);
        rgb_picture got = pixels(bmp);
        destroy_bitmap(bmp);
        // 8 x 8 MCUs in stream order: as in the whole picture up to where the
        // data ends, black from there on.
        int decoded = 0, black = 0;
        for (int my = 0; my < got.h / 8; my++)
            for (int mx = 0; mx < got.w / 8; mx++) {
                // Both flags start at 1 and are cleared by the first channel that disagrees. An
                // MCU may be neither, which is the failure looked for: a block written half way or
                // filled with made-up data.
                int same = 1, dark = 1;
                for (int y = my * 8; y < my * 8 + 8; y++)
                    for (int x = mx * 8; x < mx * 8 + 8; x++)
                        for (int c = 0; c < 3; c++) {
                            int i = (y * got.w + x) * 3 + c;
                            same &= got.rgb[i] == want.rgb[i];
                            dark &= got.rgb[i] == 0;
                        }
                ASSERT_TRUE(same || dark) << "MCU " << mx << "," << my;
                if (same && !black)
                    decoded++;
                else
                    ASSERT_TRUE(dark) << "MCU " << mx << "," << my << " decoded after a black one";
                // From the first MCU that differs from the whole picture on, black is non-zero and
                // no later MCU counts as decoded. This relies on the top left MCU of the
                // photograph not being black itself, or the cuts without usable data would count
                // it as decoded.
                black += !same;
            }
        int mcus = (got.w / 8) * (got.h / 8);
        // The whole decode says whether the scan reached its last MCU.
        EXPECT_EQ(jpg_decodes_whole(full.data(), keep), decoded == mcus ? 1 : 0);
        if (keep <= data + 1) {
            EXPECT_EQ(decoded, 0);
        } else if (keep == size - 2) {
            EXPECT_EQ(decoded, mcus);   // only EOI missing
        } else if (keep == size - 40) {
            // With 8 x 8 MCUs the 64 x 48 picture has 6 rows of 8, 48 in all. More than 40 decoded
            // means that the data ran out in the sixth row.
            EXPECT_GT(decoded, mcus - got.w / 8);   // cut in the last row of MCUs
            EXPECT_LT(decoded, mcus);
        } else {
            EXPECT_GT(decoded, 0);
            EXPECT_LT(decoded, mcus);
        }
    }
}

// ---------------------------------------------------------------------------
// Refused pictures

bytes patch_byte(bytes b, long at, unsigned char v)
{
    // Takes and returns the bytes by value, so calls can be nested to change several bytes while
    // the base picture stays as it was.
    b[at] = v;
    return b;
}

TEST_F(JpegTest, UnsupportedPicturesAreRefusedSilently)
{
    bytes base = read_all(encode("base.jpg", "photo.ppm", ""));
    long app0 = find_segment(base, 0xE0), sof = find_segment(base, 0xC0), dht = find_segment(base, 0xC4);
    long sos = find_segment(base, 0xDA);
    ASSERT_GT(app0, 0);
    ASSERT_GT(sof, 0);
    ASSERT_GT(dht, 0);
    // Length 16 covers its own two bytes, the six of the Exif identifier and an eight-byte TIFF
    // header. The segment is well formed, so the refusal comes from its being there and not from
    // damage.
    bytes exif = { 0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8 };
    bytes big_comment = { 0xFF, 0xFE, 0x27, 0x12 };   // 10002 bytes
    big_comment.resize(4 + 10000, 'x');
    bytes no_jfif = base;
    no_jfif.erase(no_jfif.begin() + app0, no_jfif.begin() + after_app0(base));
    bytes ids_from_0 = base;
    for (int i = 0; i < 3; i++) {
        // Identifiers are changed in both the frame and the scan header so that they still match
        // each other. What remains to be refused is the numbering 0, 1, 2 itself. In the frame,
        // components start 10 bytes after the 0xFF and take 3 bytes each; in the scan, 5 bytes
        // after it and 2 each.
        ids_from_0[sof + 10 + 3 * i] = (unsigned char)i;
        ids_from_0[sos + 5 + 2 * i] = (unsigned char)i;
    }
    struct refusal {
        const char *name;
        bytes data;
    };
    // Offsets count from the 0xFF of a segment. In the frame header, byte 4 is the precision, 5
    // and 6 the height, 7 and 8 the width. In APP0, byte 3 is the low byte of the length, 4 the
    // first letter of the identifier and 9 the major version. In DQT, byte 4 holds the element
    // size in its high half and the table number in its low half. Most cases alter one thing, so
    // that the refusal has a single cause.
    std::vector<refusal> cases = {
        { "progressive", read_all(encode("prog.jpg", "photo.ppm", "-progressive")) },
        { "arithmetic", read_all(encode("arith.jpg", "photo.ppm", "-arithmetic")) },
        { "exif", insert_at(base, after_app0(base), exif) },
        { "no JFIF header", no_jfif },
        { "12-bit", patch_byte(base, sof + 4, 12) },
        { "lossless frame", patch_byte(base, sof + 1, 0xC3) },
        { "frame header after 10000 bytes", insert_at(base, after_app0(base), big_comment) },
        { "APP0 of 15 bytes", patch_byte(base, app0 + 3, 15) },
        { "not JFIF", patch_byte(base, app0 + 4, 'X') },
        { "JFIF version 2", patch_byte(base, app0 + 9, 2) },
        { "no SOI", patch_byte(patch_byte(base, 0, 0), 1, 0) },
        { "no Huffman tables", rename_segments(base, 0xC4, 0xFE) },
        { "no quantization tables", rename_segments(base, 0xDB, 0xFE) },
        { "EOI before the scan", patch_byte(base, dht + 1, 0xD9) },
        { "fill byte before a marker", patch_byte(base, dht + 1, 0xFF) },
        { "component identifiers from 0", ids_from_0 },
        { "16-bit quantization", patch_byte(base, find_segment(base, 0xDB) + 4, 0x10) },
        { "huge picture", patch_byte(patch_byte(patch_byte(patch_byte(base, sof + 5, 0xFF), sof + 6, 0xFF),
                                                sof + 7, 0xFF), sof + 8, 0xFF) },
        { "zero height", patch_byte(patch_byte(base, sof + 5, 0), sof + 6, 0) },
        { "luminance 1x2", read_all(encode("s12.jpg", "photo.ppm", "-sample 1x2")) },
        { "luminance 4x1", read_all(encode("s41.jpg", "photo.ppm", "-sample 4x1")) },
        { "luminance 1x4", read_all(encode("s14.jpg", "photo.ppm", "-sample 1x4")) },
        { "chrominance 2x1 too", read_all(encode("s212.jpg", "photo.ppm", "-sample 2x1,2x1,2x1")) },
        { "chrominance 2x1 under luminance 1x1", read_all(encode("s121.jpg", "photo.ppm", "-sample 1x1,2x1,1x1")) },
        { "quantization values above 255", read_all(encode("q2.jpg", "photo.ppm", "-quality 2")) },
        { "chrominance 2x1", read_all(encode("s221.jpg", "photo.ppm", "-sample 2x2,2x1,1x1")) },
        { "empty", bytes() },
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.name);
        // If cjpeg fails, read_all returns no bytes, and an empty picture is refused as well.
        // Without this check such a case would pass without having tested anything.
        ASSERT_FALSE(c.data.empty() && strcmp(c.name, "empty") != 0);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        BITMAP *bmp = decode(c.data);
        // The datafile object finds the same refusal from the headers alone.
        void *obj = make_object(c.data);
        // The capture ends before the checks below, so that failure messages of the test framework
        // are neither swallowed nor taken for output of the decoder.
        std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(bmp, nullptr);
        EXPECT_TRUE(is_refused_picture(obj));
        EXPECT_EQ(out, "");
        if (bmp)
            destroy_bitmap(bmp);
        // A refused picture still has an object, a placeholder, and it is released the same way as
        // a good one.
        destroy_datafile_jpg(obj);
    }
    // The base picture itself decodes: the refusals above come from the changes.
    BITMAP *bmp = decode(base);
    EXPECT_NE(bmp, nullptr);
    destroy_bitmap(bmp);
    void *obj = make_object(base);
    EXPECT_FALSE(is_refused_picture(obj));
    destroy_datafile_jpg(obj);
}

TEST_F(JpegTest, PicturesBeyondThePixelBoundAreRefused)
{
    bytes b = read_all(encode("bound.jpg", "photo.ppm", ""));
    // The bound is inclusive: 64 * 48 = 3072 pixels pass a limit of 3072 and are refused at 3071.
    // The direct decoder and the datafile object must draw the line at the same place.
    BITMAP *at = decode_jpg(b.data(), (long)b.size(), NULL, 64 * 48);
    BITMAP *beyond = decode_jpg(b.data(), (long)b.size(), NULL, 64 * 48 - 1);
    EXPECT_NE(at, nullptr);
    EXPECT_EQ(beyond, nullptr);
    void *obj_at = make_object(b, 64 * 48), *obj_beyond = make_object(b, 64 * 48 - 1);
    EXPECT_FALSE(is_refused_picture(obj_at));
    EXPECT_TRUE(is_refused_picture(obj_beyond));
    destroy_datafile_jpg(obj_at);
    destroy_datafile_jpg(obj_beyond);
    if (at)
        destroy_bitmap(at);
    if (beyond)
        destroy_bitmap(beyond);
}

TEST_F(JpegTest, HeadersCutShortAreRefusedAtEveryLength)
{
    // A restart interval adds a DRI segment to the headers, so that this parser is also met by
    // cuts at every position.
    bytes base = read_all(encode("headers.jpg", "photo.ppm", "-restart 1"));
    long sos = find_segment(base, 0xDA);
    long data = sos + 2 + (base[sos + 2] << 8) + base[sos + 3];
    // Runs over every length short of the full headers. The length that ends exactly with the
    // headers is left out: a picture without any scan data decodes to black, as the test of
    // shortened scans shows.
    for (long n = 0; n < data; n++) {
        bytes cut(base.begin(), base.begin() + n);
        BITMAP *bmp = decode(cut);
        EXPECT_EQ(bmp, nullptr) << "cut after " << n << " bytes";
        if (bmp)
            destroy_bitmap(bmp);
        void *obj = make_object(cut);
        EXPECT_TRUE(is_refused_picture(obj)) << "cut after " << n << " bytes";
        destroy_datafile_jpg(obj);
    }
    // With the first byte of scan data the headers are whole.
    void *obj = make_object(bytes(base.begin(), base.begin() + data + 1));
    EXPECT_FALSE(is_refused_picture(obj));
    destroy_datafile_jpg(obj);
}

// ---------------------------------------------------------------------------
// Segment parsers

struct parser_case {
    const char *name;
    // The parsers share one signature and report through JPG_ codes. They are called with the
    // position on the marker code, the byte after 0xFF, because the search for the marker has
    // already used up the 0xFF.
    int (*parse)(jpg_state *);
    bytes data;   // from the marker code on
    int result;
};

// Appends n bytes of value v, for segments with a long uniform body such as the 64 entries of a
// quantization table.
bytes with_tail(bytes head, size_t n, unsigned char v)
{
    head.insert(head.end(), n, v);
    return head;
}

TEST_F(JpegTest, SegmentParsersRefuseWhatTheyCannotHold)
{
    // Sixteen counts of 17 add up to 272 symbols, more than the 256 values a byte can have. The
    // length 0x123 = 291 agrees with that: 2 + 1 + 16 + 272. The data ends after the counts, yet
    // the expected result is a bad table and not a short one, so the counts must be judged before
    // any symbol is read.
    bytes counts_272 = { 0xC4, 0x01, 0x23, 0x00 };
    counts_272.insert(counts_272.end(), 16, 17);
    // Each refusal is checked for its own code, so a parser that fails for the wrong reason is
    // noticed. Three codes of one bit, for example, cannot exist, as one bit gives two codes. In a
    // DHT the high half of the table byte is the class, 0 for DC and 1 for AC, and the low half
    // the table number; 0 and 1 are accepted for both.
    const parser_case cases[] = {
        { "frame", read_sof0, { 0xC0, 0, 17, 8, 0, 16, 0, 32, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1 }, JPG_OK },
        { "frame of 12 bits", read_sof0, { 0xC0, 0, 11, 12, 0, 16, 0, 16, 1, 1, 0x11, 0 }, JPG_SOF_PRECISION },
        { "frame cut in its size", read_sof0, { 0xC0, 0, 17, 8, 0, 16, 0 }, JPG_CUT_SHORT },
        { "frame cut in a component", read_sof0, { 0xC0, 0, 17, 8, 0, 16, 0, 16, 3, 1, 0x22 }, JPG_CUT_SHORT },
        { "frame quantization table 2", read_sof0, { 0xC0, 0, 11, 8, 0, 16, 0, 16, 1, 1, 0x11, 2 }, JPG_BAD_TABLE_NUMBER },
        { "quantization table", read_dqt, with_tail({ 0xDB, 0, 67, 1 }, 64, 9), JPG_OK },
        { "16-bit quantization table", read_dqt, with_tail({ 0xDB, 0, 131, 0x10 }, 128, 9), JPG_DQT_BAD_TABLE },
        { "quantization table 2", read_dqt, with_tail({ 0xDB, 0, 67, 2 }, 64, 9), JPG_DQT_BAD_TABLE },
        { "quantization table cut", read_dqt, with_tail({ 0xDB, 0, 67, 0 }, 63, 9), JPG_CUT_SHORT },
        { "Huffman table", read_dht, { 0xC4, 0, 22, 0x11, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 7 }, JPG_OK },
        { "Huffman table of 272 symbols", read_dht, counts_272, JPG_BAD_HUFFMAN },
        { "three codes of one bit", read_dht, { 0xC4, 0, 22, 0x00, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3 }, JPG_BAD_HUFFMAN },
        { "codes overflow at two bits", read_dht, { 0xC4, 0, 23, 0x00, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5 }, JPG_BAD_HUFFMAN },
        { "Huffman class 2", read_dht, { 0xC4, 0, 20, 0x20, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }, JPG_BAD_TABLE_NUMBER },
        { "Huffman table 2", read_dht, { 0xC4, 0, 20, 0x02, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }, JPG_BAD_TABLE_NUMBER },
        { "Huffman symbols cut", read_dht, { 0xC4, 0, 22, 0x00, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2 }, JPG_CUT_SHORT },
        { "Huffman counts cut", read_dht, { 0xC4, 0, 22, 0x00, 0, 3, 0 }, JPG_CUT_SHORT },
        { "scan", read_sos, { 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0 }, JPG_OK },
        { "scan of 2 components", read_sos, { 0xDA, 0, 10, 2, 1, 0x00, 2, 0x11, 0, 63, 0 }, JPG_SOS_COUNT },
        { "scan of 0 components", read_sos, { 0xDA, 0, 6, 0, 0, 63, 0 }, JPG_SOS_COUNT },
        { "scan of 4 components", read_sos, { 0xDA, 0, 14, 4, 1, 0, 2, 0, 3, 0, 4, 0, 0, 63, 0 }, JPG_SOS_COUNT },
        { "scan component 0", read_sos, { 0xDA, 0, 8, 1, 0, 0x00, 0, 63, 0 }, JPG_SOS_IDENT },
        { "scan component 4", read_sos, { 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 4, 0x11, 0, 63, 0 }, JPG_SOS_IDENT },
        { "scan DC table 2", read_sos, { 0xDA, 0, 8, 1, 1, 0x20, 0, 63, 0 }, JPG_BAD_TABLE_NUMBER },
        { "scan AC table 2", read_sos, { 0xDA, 0, 8, 1, 1, 0x02, 0, 63, 0 }, JPG_BAD_TABLE_NUMBER },
        { "scan cut in its components", read_sos, { 0xDA, 0, 12, 3, 1, 0x00, 2 }, JPG_CUT_SHORT },
        { "scan cut before its selection", read_sos, { 0xDA, 0, 8, 1, 1, 0x00, 0, 63 }, JPG_CUT_SHORT },
    };
    for (const parser_case &c : cases) {
        SCOPED_TRACE(c.name);
        jpg_state s;
        // The state is cleared so that no parser can lean on values from an earlier case, and pos
        // is 0, on the marker code.
        memset(&s, 0, sizeof s);
        // An exactly sized heap block, as in decode, so that a sanitizer sees a parser read beyond
        // a segment that is cut short.
        unsigned char *copy = (unsigned char *)malloc(c.data.size());
        memcpy(copy, c.data.data(), c.data.size());
        s.data = copy;
        s.size = (long)c.data.size();
        EXPECT_EQ(c.parse(&s), c.result);
        if (c.result == JPG_OK) {
            EXPECT_EQ(s.pos, s.size);   // left after what it read
        }
        free(copy);
    }
}

TEST_F(JpegTest, SegmentParsersFillTheState)
{
    jpg_state s;
    memset(&s, 0, sizeof s);
    // The frame header stores the height before the width, here 16 and then 32. The sampling byte
    // 0x21 means 2 horizontally and 1 vertically. The per-component arrays are indexed by the
    // identifiers 1 to 3, not from 0.
    bytes frame = { 0xC0, 0, 17, 8, 0, 16, 0, 32, 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1 };
    s.data = frame.data();
    s.size = (long)frame.size();
    ASSERT_EQ(read_sof0(&s), JPG_OK);
    EXPECT_EQ(s.width, 32);
    EXPECT_EQ(s.height, 16);
    EXPECT_EQ(s.luma_sampling, 2);
    EXPECT_EQ(s.sampling_h[1], 2);
    EXPECT_EQ(s.sampling_v[1], 1);
    EXPECT_EQ(s.quant_table[1], 0);
    EXPECT_EQ(s.quant_table[3], 1);

    // Zig-zag position k holds k: natural index 8 (row 1, column 0) is position 2.
    bytes dqt = { 0xDB, 0, 67, 1 };
    // The file lists quantization values in zig-zag order and the state keeps them in natural
    // order. As each position holds its own number, the checks below read the mapping directly:
    // natural index 16, the start of the third row, is position 3.
    for (int k = 0; k < 64; k++)
        dqt.push_back((unsigned char)k);
    s.data = dqt.data();
    s.size = (long)dqt.size();
    s.pos = 0;
    ASSERT_EQ(read_dqt(&s), JPG_OK);
    EXPECT_EQ(s.quant[1][0], 0);
    EXPECT_EQ(s.quant[1][1], 1);
    EXPECT_EQ(s.quant[1][8], 2);
    EXPECT_EQ(s.quant[1][16], 3);
    EXPECT_EQ(s.quant[1][63], 63);

    // Two codes of two bits, one of three: 00, 01, 100.
    bytes dht = { 0xC4, 0, 22, 0x11, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 7 };
    s.data = dht.data();
    s.size = (long)dht.size();
    s.pos = 0;
    ASSERT_EQ(read_dht(&s), JPG_OK);
    const jpg_huff_entry *e = s.huffman + 3 * JPG_HUFF_TABLE_SIZE;   // AC table 1
    // The four tables lie one after another as DC 0, DC 1, AC 0, AC 1. Entries are in code order:
    // 00 and 01 have length 2, then 01 + 1 = 10 is extended by one bit to 100, which is 4. A
    // length of 0 marks the entries that are not in use.
    EXPECT_EQ(e[0].code, 0);
    EXPECT_EQ(e[0].length, 2);
    EXPECT_EQ(e[0].value, 5);
    EXPECT_EQ(e[1].code, 1);
    EXPECT_EQ(e[2].code, 4);
    EXPECT_EQ(e[2].length, 3);
    EXPECT_EQ(e[2].value, 7);
    EXPECT_EQ(e[3].length, 0);
}

// ---------------------------------------------------------------------------
// Huffman decoding, blocks and the transform

// A state holding `data` whose tables come from the DHT segments of `jpg`.
void load_tables(jpg_state *s, const bytes &jpg)
{
    // The tables stay in the state after this returns, but data still points into jpg. Callers set
    // data, size and pos to their own stream and then call start_bits. Quantization tables are not
    // loaded, so tests that transform blocks fill those in themselves.
    memset(s, 0, sizeof *s);
    s->data = jpg.data();
    s->size = (long)jpg.size();
    for (size_t i = 0; i + 1 < jpg.size(); i++) {
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xDA)
            break;
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC4) {
            s->pos = (long)i + 1;
            ASSERT_EQ(read_dht(s), JPG_OK);
            // read_dht leaves pos behind the segment. One is taken off because the loop adds it
            // again, so the search goes on at the first byte after the table.
            i = s->pos - 1;
        }
    }
}

TEST_F(JpegTest, LookUpTablesFindWhatTheLinearSearchFinds)
{
    bytes jpg = read_all(encode("tables.jpg", "photo.ppm", "-optimize -quality 97"));
    jpg_state tables;
    load_tables(&tables, jpg);
    // A sparse table of its own, so that "no code" comes up often: 3 codes
    // of 2 bits, 1 of 5 bits, 2 of 12 bits (00 01 10 11000 110010000000 110010000001).
    bytes sparse = { 0xC4, 0, 25, 0x01, 0, 3, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 10, 20, 30, 40, 50, 60 };
    // The table byte 0x01 makes this DC table 1, so it replaces the second DC table of the picture
    // and leaves the other three as they were.
    tables.data = sparse.data();
    tables.size = (long)sparse.size();
    tables.pos = 0;
    ASSERT_EQ(read_dht(&tables), JPG_OK);

    // A fixed seed makes every run try the same streams, so a reported round can be reproduced.
    std::mt19937 rng(7);
    int not_found = 0, restarts = 0;
    for (int round = 0; round < 400; round++) {
        bytes stream;
        int n = 1 + rng() % 40;
        for (int i = 0; i < n; i++) {
            unsigned char b = (unsigned char)rng();
            if (round % 3 == 0)
                b |= (unsigned char)(rng() & 0xF0);   // more one bits: long codes
            stream.push_back(b);
            // Inside a scan a 0xFF data byte is followed by a stuffed 0x00. Without it the random
            // bytes would form markers in places the test did not choose.
            if (b == 0xFF)
                stream.push_back(0x00);
        }
        if (round % 2) {   // fill bits and a restart marker
            stream.push_back(0xFF);
            // The codes 0xD0 to 0xD7 are the eight restart markers. The byte after the marker is
            // there so that reading on past it would change the compared state.
            stream.push_back((unsigned char)(0xD0 + rng() % 8));
            stream.push_back(0x12);
        }
        // Each decoder gets its own copy of the state, tables included, over the same stream.
        // Reading from one does not move the other.
        jpg_state a = tables, b = tables;
        a.data = b.data = stream.data();
        a.size = b.size = (long)stream.size();
        a.pos = b.pos = 0;
        // start_bits comes after data, size and pos are set, because it prepares the bit reader
        // for that position in the stream.
        start_bits(&a);
        start_bits(&b);
        for (int step = 0; step < 60; step++) {
            int table = rng() % 4;
            int ra = huffman_decode(&a, table), rb = huffman_decode_linear(&b, table);
            ASSERT_EQ(ra, rb) << "round " << round << " step " << step << " table " << table;
            // The symbols agreeing is not enough. The bits left, the position and the buffer must
            // match too, since a failed search that took a different number of bits would put all
            // later symbols out of step.
            ASSERT_EQ(a.bits, b.bits);
            ASSERT_EQ(a.pos, b.pos);
            ASSERT_EQ(a.buf, b.buf);
            // A result of -1 means that no code matched and -2 that a restart marker was reached.
            // The counts are checked at the end, so the test cannot pass without having met both.
            not_found += ra == -1;
            restarts += ra == -2;
            if (ra == -2)
                break;
        }
    }
    EXPECT_GT(not_found, 0);
    EXPECT_GT(restarts, 0);
}

int extend_bits(int v, int n)
{
    // Magnitude bits with a leading 0 stand for negative values. With n = 4, 15 stays 15 and 8
    // stays 8, while 7 becomes 7 - 16 + 1 = -8 and 0 becomes -15. With n = 0 there are no bits and
    // the value is returned unchanged.
    return (n && v < (1 << (n - 1))) ? v - (1 << n) + 1 : v;
}

// One block read symbol by symbol, as the format describes it: each code
// found by a linear search of its table, then its magnitude bits.
void reference_block(jpg_state *s, int *block, int dc_table, int ac_table, int quant, int *prediction)
{
    int coef[64] = { 0 };
    int t = huffman_decode_linear(s, dc_table);
    // A missing code and a restart marker both give a negative result and count as no difference,
    // so the prediction carries over to this block.
    int diff = t >= 0 ? extend_bits(get_bits(s, t & 15), t & 15) : 0;
    int dc = *prediction + diff;
    // The prediction is held within 16 bits. In random streams the differences would otherwise add
    // up without limit, block after block.
    dc = dc < -32768 ? -32768 : dc > 32767 ? 32767 : dc;
    *prediction = dc;
    coef[0] = dc;
    for (int k = 1; k < 64;) {
        t = huffman_decode_linear(s, 2 + ac_table);
        if (t == -1) {
            // A missing AC code replaces the whole block by an X in 255 on 0 and skips the
            // transform. Multiples of 9 are the falling diagonal, multiples of 7 from 7 to 56 the
            // rising one. The prediction has been updated by then, so the next block starts from
            // the right DC value.
            for (int i = 0; i < 64; i++)
                block[i] = (i % 9 == 0 || (i % 7 == 0 && i > 0 && i < 63)) ? 255 : 0;
            return;
        }
        if (t == -2 || t == 0)
            break;
        // The magnitude bits are read before the position is checked, so the stream stays in step
        // even when a run leads past the end of the block.
        int v = extend_bits(get_bits(s, t & 15), t & 15);
        k += t >> 4;
        // The run is added first, then the value is stored and the position moves by one. Symbol
        // 0xF0 therefore covers 16 zeros: 15 from the run and one stored 0. With k at 60 and a run
        // of 5 the position is 65, so the value is dropped and the loop ends.
        if (k < 64)
            coef[jpg_zigzag[k++]] = v;
    }
    memcpy(block, coef, sizeof coef);
    do_idct(block, s->quant[quant]);
}

TEST_F(JpegTest, BlocksDecodeAsReadingSymbolBySymbolDoes)
{
    // Real tables of an optimized photograph, and a sparse AC table of its
    // own where "no code" and long codes come up often.
    bytes jpg = read_all(encode("blocks.jpg", "photo.ppm", "-optimize -quality 90 -sample 1x1"));
    jpg_state tables;
    load_tables(&tables, jpg);
    // This replaces AC table 1. In code order the symbols are end of block, run 2 with 1 bit,
    // sixteen zeros, run 0 with 10 bits, run 5 with 15 bits and run 1 with 3 bits. Of the bit
    // patterns that start with 11 few are codes, so missing codes come up often.
    bytes sparse = { 0xC4, 0, 25, 0x11, 0, 3, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0x00, 0x21, 0xF0, 0x0A, 0x5F, 0x13 };
    tables.data = sparse.data();
    tables.size = (long)sparse.size();
    tables.pos = 0;
    ASSERT_EQ(read_dht(&tables), JPG_OK);
    std::mt19937 rng(11);
    for (int q = 0; q < 2; q++)
        for (int k = 0; k < 64; k++)
            tables.quant[q][k] = q == 0 ? 1 + (int)(rng() % 60) : 255;
    // These count how often the rare outcomes occur, so that the checks at the end can tell
    // whether the random streams reached them.
    int marked = 0, full = 0, restarts = 0;
    for (int round = 0; round < 600; round++) {
        SCOPED_TRACE(round);
        bytes stream;
        int n = 1 + rng() % 200;
        for (int i = 0; i < n; i++) {
            unsigned char b = (unsigned char)rng();
            if (round % 4 == 1)
                b &= (unsigned char)rng();   // more zero bits: short codes, long runs
            stream.push_back(b);
            if (b == 0xFF)
                stream.push_back(0x00);
        }
        if (round % 3 == 0) {
            stream.push_back(0xFF);
            stream.push_back((unsigned char)(0xD0 + rng() % 8));
            stream.push_back(0x55);
        }
        jpg_state a = tables, b = tables;
        a.data = b.data = stream.data();
        a.size = b.size = (long)stream.size();
        a.pos = b.pos = 0;
        start_bits(&a);
        start_bits(&b);
        // Each decoder keeps its own DC prediction across the 12 blocks, so an error in one block
        // would also show in the ones after it.
        int pa = 0, pb = 0;
        // The loop goes on after a restart marker has been reached, so the blocks decoded while
        // the reader is stopped there are compared as well.
        for (int block = 0; block < 12; block++) {
            int dc = rng() % 2, ac = rng() % 2, quant = rng() % 2;
            int got[64], want[64];
            decode_block(&a, got, dc, ac, quant, &pa);
            reference_block(&b, want, dc, ac, quant, &pb);
            ASSERT_EQ(std::vector<int>(got, got + 64), std::vector<int>(want, want + 64)) << "block " << block;
            ASSERT_EQ(pa, pb);
            ASSERT_EQ(a.pos, b.pos);
            ASSERT_EQ(a.bits, b.bits);
            ASSERT_EQ(a.buf, b.buf);
            ASSERT_EQ(a.overrun, b.overrun);
            // Recognises the X by its first corner, the dark sample beside it and the next sample
            // on the diagonal.
            marked += want[0] == 255 && want[1] == 0 && want[9] == 255;
            // A block with nothing but a DC value is flat, so two unequal neighbours show that
            // more than the DC value was at work.
            full += want[0] != want[1];
            restarts += a.stopped == 1;
        }
    }
    // The cases the fast path must get right all came up.
    EXPECT_GT(marked, 20);
    EXPECT_GT(full, 1000);
    EXPECT_GT(restarts, 100);
}

TEST_F(JpegTest, EightColumnTransformGivesThePortableSamples)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 20000; round++) {
        // The alignment of 16 bytes applies to all three arrays and is that of a full vector of
        // eight 16-bit values.
        alignas(16) int16_t coef[64] = { 0 }, fast[64], portable[64];
        int nonzero = round % 5 == 0 ? 1 : 1 + rng() % 64;
        // Magnitudes of real pictures, of hostile ones, and the very ends.
        int limit = round % 3 == 0 ? 1024 : round % 3 == 1 ? 32767 : 4;
        for (int i = 0; i < nonzero; i++) {
            int k = rng() % 64;
            // Gives values from -limit to limit, which leaves out -32768. The rounds divisible by
            // 97 bring in both ends of the 16-bit range, where wrapping and saturating arithmetic
            // would come apart.
            coef[k] = (int16_t)((int)(rng() % (2 * limit + 1)) - limit);
            if (round % 97 == 0)
                coef[k] = rng() % 2 ? 32767 : -32768;
        }
        jpg_idct(coef, fast);
        jpg_idct_portable(coef, portable);
        ASSERT_EQ(std::vector<int16_t>(fast, fast + 64), std::vector<int16_t>(portable, portable + 64)) << round;
        // In place, as the decoder calls it.
        jpg_idct(coef, coef);
        // The transform has just overwritten its own input, so the result is compared with the
        // copy made before. Writing a row or column back too early would show here and not in the
        // call with separate arrays.
        ASSERT_EQ(std::vector<int16_t>(coef, coef + 64), std::vector<int16_t>(fast, fast + 64)) << round;
    }
    // Coefficients within rows 0..3 and columns 0..3: the form that leaves
    // out the zero terms gives the same samples.
    for (int round = 0; round < 20000; round++) {
        alignas(16) int16_t coef[64] = { 0 }, small[64], portable[64];
        int nonzero = 1 + rng() % 16;
        int limit = round % 3 == 0 ? 1024 : round % 3 == 1 ? 32767 : 4;
        for (int i = 0; i < nonzero; i++) {
            // Row times 8 plus column, both 0 to 3. The 4x4 form leaves out the terms of all other
            // positions, so its input must have zeros there.
            int k = (int)(rng() % 4) * 8 + (int)(rng() % 4);
            coef[k] = (int16_t)((int)(rng() % (2 * limit + 1)) - limit);
            if (round % 97 == 0)
                coef[k] = rng() % 2 ? 32767 : -32768;
        }
        jpg_idct_4x4(coef, small);
        jpg_idct_portable(coef, portable);
        ASSERT_EQ(std::vector<int16_t>(small, small + 64), std::vector<int16_t>(portable, portable + 64)) << round;
        jpg_idct_4x4(coef, coef);
        ASSERT_EQ(std::vector<int16_t>(coef, coef + 64), std::vector<int16_t>(small, small + 64)) << round;
    }
}

// A grey JFIF picture of the given size with one DC and one AC table, all
// quantization values `q`, and the given entropy-coded bytes.
bytes tiny_jpeg(int w, int h, const bytes &dc_counts_values, const bytes &ac_counts_values, int q, const bytes &scan)
{
    // SOI and an APP0 of length 16: JFIF version 1.1, a density of 1 x 1 and no thumbnail.
    bytes b = { 0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0 };
    bytes dqt = { 0xFF, 0xDB, 0, 67, 0 };
    dqt.insert(dqt.end(), 64, (unsigned char)q);
    b.insert(b.end(), dqt.begin(), dqt.end());
    // A single component gives the length 8 + 3 = 11. It has identifier 1, sampling 1x1 and
    // quantization table 0.
    bytes sof = { 0xFF, 0xC0, 0, 11, 8, (unsigned char)(h >> 8), (unsigned char)h, (unsigned char)(w >> 8),
                  (unsigned char)w, 1, 1, 0x11, 0 };
    b.insert(b.end(), sof.begin(), sof.end());
    for (int cls = 0; cls < 2; cls++) {
        const bytes &t = cls ? ac_counts_values : dc_counts_values;
        // The tables are passed as 16 counts followed by the values, so the length is 3 plus their
        // size, written into one byte. The class goes in the high half of the last byte and both
        // tables get number 0, which is what the scan header refers to.
        bytes dht = { 0xFF, 0xC4, 0, (unsigned char)(3 + t.size()), (unsigned char)(cls << 4) };
        dht.insert(dht.end(), t.begin(), t.end());
        b.insert(b.end(), dht.begin(), dht.end());
    }
    bytes sos = { 0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0 };
    b.insert(b.end(), sos.begin(), sos.end());
    b.insert(b.end(), scan.begin(), scan.end());
    // EOI is added here, so callers pass the entropy-coded bytes alone, with 0xFF data bytes
    // already stuffed.
    b.push_back(0xFF);
    b.push_back(0xD9);
    return b;
}

bytes one_code(unsigned char value)   // the single code "0"
{
    bytes t(16, 0);
    // One code of length 1 can only be "0". Any bits that start with a 1 therefore match nothing,
    // which is how the tests below force a missing code.
    t[0] = 1;
    t.push_back(value);
    return t;
}

int grey_at(BITMAP *bmp, int x, int y)
{
    // getr24 presumes a 24-bit bitmap, the depth SetUp chooses. In a grey picture one channel is
    // enough.
    int c = getpixel(bmp, x, y);
    return getr24(c);
}

TEST_F(JpegTest, MissingAcCodeMarksTheBlockWithAnXAndDecodingGoesOn)
{
    // Block 1: DC "0", then 16 one bits match no AC code. Block 2: DC "0", EOB "0".
    // Bits 0 1111111111111111 00 11111 -> 7F FF(00) 9F.
    BITMAP *bmp = decode(tiny_jpeg(16, 8, one_code(0), one_code(0x00), 1, { 0x7F, 0xFF, 0x00, 0x9F }));
    ASSERT_NE(bmp, nullptr);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // The first block carries the X. The second has no difference and no AC values, so it
            // is the flat middle grey 128, which also proves that decoding picked up at the right
            // bit after the missing code.
            EXPECT_EQ(grey_at(bmp, x, y), (x == y || x + y == 7) ? 255 : 0);
            EXPECT_EQ(grey_at(bmp, 8 + x, y), 128);
        }
    destroy_bitmap(bmp);
}

TEST_F(JpegTest, MissingDcCodeKeepsThePrediction)
{
    // DC codes "0" -> size 0, "10" -> size 4; AC "0" -> EOB; quantization 8.
    bytes dc(16, 0);
    // One code of one bit and one of two bits, followed by their symbols: sizes 0 and 4. Anything
    // that begins with 11 has no code.
    dc[0] = 1;
    dc[1] = 1;
    dc.push_back(0);
    dc.push_back(4);
    // Block 1: "10" "1111" (+15) EOB; block 2: 16 one bits (no DC code), EOB.
    BITMAP *bmp = decode(tiny_jpeg(16, 8, dc, one_code(0x00), 8, { 0xBD, 0xFF, 0x00, 0xFE }));
    ASSERT_NE(bmp, nullptr);
    // 15 * 8 = 120 as DC: 128 + 15.
    EXPECT_EQ(grey_at(bmp, 3, 3), 143);
    // Column 12 lies in the second block, where no DC code was found. It shows 143 like the first
    // block because the prediction of 15 was kept; starting again from 0 would give 128.
    EXPECT_EQ(grey_at(bmp, 12, 5), 143);
    destroy_bitmap(bmp);
}

TEST_F(JpegTest, RestartMarkerAtDcPositionGivesNoDifferenceAndEndsTheBlock)
{
    bytes dc(16, 0);
    dc[0] = 1;
    dc[1] = 1;
    dc.push_back(0);
    dc.push_back(4);
    // The picture has no scan data and is never decoded. It serves to carry the two Huffman tables
    // into the state.
    bytes jpg = tiny_jpeg(8, 8, dc, one_code(0x00), 8, {});
    jpg_state s;
    load_tables(&s, jpg);
    for (int k = 0; k < 64; k++)
        s.quant[0][k] = 8;
    // "10" "1111" EOB, one fill bit, then a restart marker.
    bytes stream = { 0xBD, 0xFF, 0xD3, 0x00 };
    s.data = stream.data();
    s.size = (long)stream.size();
    s.pos = 0;
    start_bits(&s);
    int block[64], pred = 0;
    decode_block(&s, block, 0, 0, 0, &pred);
    EXPECT_EQ(pred, 15);
    EXPECT_EQ(block[0], 143);
    decode_block(&s, block, 0, 0, 0, &pred);
    EXPECT_EQ(pred, 15);
    // Reached at the marker, the second block has no difference and no AC values, so all 64
    // samples are flat at 128 + 15 * 8 / 8 = 143.
    for (int k = 0; k < 64; k++)
        ASSERT_EQ(block[k], 143) << k;
    EXPECT_EQ(s.overrun, 0);   // nothing was taken from beyond the marker
}

TEST_F(JpegTest, TransformMatchesTheExactInverseWithinOne)
{
    std::mt19937 rng(3);
    int quant[64];
    for (int k = 0; k < 64; k++)
        quant[k] = 1 + k % 5;
    for (int round = 0; round < 300; round++) {
        int coef[64] = { 0 }, block[64];
        int nonzero = round % 4 == 0 ? 1 : 1 + rng() % 64;
        for (int i = 0; i < nonzero; i++) {
            // The first value goes to the DC position, so each block has a mean, and the rest are
            // scattered. The limits of 200 and 60 keep the coefficients moderate.
            int k = i == 0 ? 0 : rng() % 64;
            int limit = k == 0 ? 200 : 60;
            coef[k] = (int)(rng() % (2 * limit + 1)) - limit;
        }
        memcpy(block, coef, sizeof block);
        do_idct(block, quant);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                // The inverse transform written out from its definition, a double sum over all 64
                // coefficients for each sample. A lone DC value has both factors at the root of
                // one half, so it adds coefficient * quantization / 8 to each sample.
                double sum = 0;
                for (int v = 0; v < 8; v++)
                    for (int u = 0; u < 8; u++) {
                        double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
                        sum += cu * cv * coef[v * 8 + u] * quant[v * 8 + u] * cos((2 * x + 1) * u * M_PI / 16) *
                               cos((2 * y + 1) * v * M_PI / 16);
                    }
                double want = sum / 4 + 128;
                // The exact value is not limited to 0..255, so this also requires do_idct to leave
                // samples outside that range as they are. Limiting comes with the colour
                // conversion.
                ASSERT_LE(fabs(block[y * 8 + x] - want), 1.0) << "round " << round << " at " << x << "," << y;
            }
    }
}

TEST_F(JpegTest, ColourResultsAreCutTowardZeroAndLimited)
{
    // Fractions are dropped, not rounded, and the result is held to 0..255. So 254.999 gives 254
    // and 100.9 gives 100, while 256.4 and 1e12 both end at 255.
    const struct {
        double in;
        int out;
    } cases[] = { { 255.9, 255 }, { -0.7, 0 }, { 100.9, 100 }, { 100.0, 100 }, { 0.99, 0 },
                  { -1.5, 0 }, { 256.4, 255 }, { 254.999, 254 }, { 1e12, 255 }, { -1e12, 0 } };
    for (const auto &c : cases)
        EXPECT_EQ(limit_color(c.in), c.out) << c.in;

    // The last row tells cutting from rounding: 73.78344 and 177.584 must give 73 and 177, where
    // rounding would give 74 and 178.
    const struct {
        int y, cb, cr, r, g, b;
    } pixels[] = {
        { 100, 128, 128, 100, 100, 100 },
        { 255, 128, 129, 255, 254, 255 },   // 256.402, 254.28586, 255
        { 0, 127, 128, 0, 0, 0 },           // blue -1.772
        { 76, 85, 255, 254, 0, 0 },         // pure red: 254.054, 0.1..., -0.196
        { 50, 200, 60, 0, 73, 177 },        // -45.336, 73.78344, 177.584
    };
    for (const auto &p : pixels) {
        int rgb[3];
        ycc_to_rgb(p.y, p.cb, p.cr, rgb);
        EXPECT_EQ(rgb[0], p.r) << p.y << " " << p.cb << " " << p.cr;
        EXPECT_EQ(rgb[1], p.g) << p.y << " " << p.cb << " " << p.cr;
        EXPECT_EQ(rgb[2], p.b) << p.y << " " << p.cb << " " << p.cr;
    }
}

TEST_F(JpegTest, PrecomputedColourTermsGiveTheSameResultsEverywhere)
{
    // Every chrominance pair, luminance across and beyond the whole-number
    // range, and chrominance samples that ringing put outside 0..255.
    std::vector<int> chroma;
    for (int c = -40; c < 300; c++)
        chroma.push_back(c);
    chroma.push_back(-100000);
    chroma.push_back(100000);
    std::vector<int> lumas;
    // Goes 8 steps beyond each end of the range in which whole-number terms are used, so the
    // change to the other way of computing is crossed on both sides.
    for (int y = JPG_EXACT_Y_MIN - 8; y <= JPG_EXACT_Y_MAX + 8; y++)
        lumas.push_back(y);
    for (int y : { -2000000000, -100000, -1000, -800, 800, 1000, 100000, 2000000000 })
        lumas.push_back(y);
    for (int cb : chroma)
        for (int cr : chroma) {
            jpg_chroma_terms t;
            // The terms depend on the chrominance pair alone, so they are made once and then used
            // with every luminance.
            make_chroma_terms(cb, cr, &t);
            for (int y : lumas) {
                int want[3], got[3];
                ycc_to_rgb(y, cb, cr, want);
                convert_with_terms(y, &t, got);
                if (want[0] != got[0] || want[1] != got[1] || want[2] != got[2])
                    FAIL() << "y " << y << " cb " << cb << " cr " << cr;
            }
        }
}

TEST_F(JpegTest, ColourTermsEightAtATimeAreTheWholeNumberTermsOfEveryPair)
{
    int checked = 0;
    for (int cb = 0; cb < 256; cb++)
        for (int cr0 = 0; cr0 < 256; cr0 += 8) {
            // Eight pairs, Cb stepping by 37 and Cr counting up, and the same
            // with the two swapped: over the loops every pair comes once
            // each way, and the lanes differ in both samples.
            int16_t u[8], v[8], ru[8], gu[8], bu[8], rv[8], gv[8], bv[8];
            for (int i = 0; i < 8; i++) {
                // For a fixed lane, cb runs through all 256 values while cr0 + i stays the same,
                // so adding 37 * i and wrapping only changes the order in which the pairs come up.
                u[i] = (int16_t)((cb + 37 * i) & 255);
                v[i] = (int16_t)(cr0 + i);
            }
            jpg_chroma_terms8(u, v, ru, gu, bu);
            jpg_chroma_terms8(v, u, rv, gv, bv);
            for (int i = 0; i < 8; i++) {
                jpg_chroma_terms t;
                make_chroma_terms(u[i], v[i], &t);
                // Pairs without whole-number terms are not compared. The count at the end makes
                // sure that there are just two of them, so the flag cannot hide a larger gap.
                if (t.exact) {
                    checked++;
                    ASSERT_EQ(ru[i], t.ir) << "cb " << u[i] << " cr " << v[i];
                    ASSERT_EQ(gu[i], t.ig) << "cb " << u[i] << " cr " << v[i];
                    ASSERT_EQ(bu[i], t.ib) << "cb " << u[i] << " cr " << v[i];
                }
                make_chroma_terms(v[i], u[i], &t);
                if (t.exact) {
                    checked++;
                    ASSERT_EQ(rv[i], t.ir) << "cb " << v[i] << " cr " << u[i];
                    ASSERT_EQ(gv[i], t.ig) << "cb " << v[i] << " cr " << u[i];
                    ASSERT_EQ(bv[i], t.ib) << "cb " << v[i] << " cr " << u[i];
                }
            }
        }
    // Every pair but the two without whole-number terms, twice.
    EXPECT_EQ(checked, 2 * (65536 - 2));
}

// Stripes of saturated colours (red, blue, green, white, black, magenta)
// three pixels wide, moving down by one every two rows: with the
// chrominance subsampled, the transform takes some samples outside 0..255.
TEST_F(JpegTest, SaturatedStripesDecodeAtThirtyTwoBitsAsAtTwentyFour)
{
    // 48 x 32 is a whole number of MCUs for each sampling used below, up to 16 x 16.
    const int w = 48, h = 32;
    const unsigned char colours[6][3] = { { 255, 0, 0 }, { 0, 0, 255 }, { 0, 255, 0 },
                                          { 255, 255, 255 }, { 0, 0, 0 }, { 255, 0, 255 } };
    char head[32];
    int n = snprintf(head, sizeof head, "P6\n%d %d\n255\n", w, h);
    bytes ppm(head, head + n);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            ppm.insert(ppm.end(), colours[(x / 3 + y / 2) % 6], colours[(x / 3 + y / 2) % 6] + 3);
    std::string source = temp_path("stripes.ppm");
    write_all(source, ppm);
    for (const char *options : { "-sample 2x2 -quality 100", "-sample 2x1 -quality 100", "-sample 1x1 -quality 100",
                                 "-sample 2x2 -quality 60" }) {
        SCOPED_TRACE(options);
        std::string jpg = temp_path("stripes.jpg");
        // cjpeg is called directly because encode takes its source from the fixtures, and this
        // picture is made in the work folder.
        std::string cmd = std::string("cjpeg ") + options + " -outfile '" + jpg + "' '" + source + "'";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        bytes b = read_all(jpg);
        set_color_depth(24);
        BITMAP *full = decode(b);
        ASSERT_NE(full, nullptr);
        rgb_picture want = pixels(full);
        destroy_bitmap(full);
        set_color_depth(32);
        for (int swap = 0; swap < 2; swap++) {
            SCOPED_TRACE(swap ? "blue in the low byte" : "red in the low byte");
            // The shifts are global and tell where red and blue sit in a 32-bit pixel. They are
            // changed before the decoding and put back after pixels has read the result, so
            // writing and reading use the same layout.
            int red = _rgb_r_shift_32, blue = _rgb_b_shift_32;
            if (swap) {
                _rgb_r_shift_32 = blue;
                _rgb_b_shift_32 = red;
            }
            BITMAP *got = decode(b);
            ASSERT_NE(got, nullptr);
            // Comparing inside EXPECT_TRUE reports a mismatch without printing both lists of
            // channel values.
            EXPECT_TRUE(pixels(got).rgb == want.rgb);
            destroy_bitmap(got);
            _rgb_r_shift_32 = red;
            _rgb_b_shift_32 = blue;
        }
    }
}

TEST_F(JpegTest, OwnPixelFormatsMatchAllegrosConversionOfTheTwentyFourBitPicture)
{
    // Written straight at 15, 16 and 32 bits, a picture has exactly the
    // pixels that Allegro's conversion of its 24-bit decoding gives.
    const encode_case cases[] = {
        { "fmt_420", "photo.ppm", "-sample 2x2" }, { "fmt_422_odd", "odd.ppm", "-sample 2x1" },
        { "fmt_444", "photo.ppm", "-sample 1x1 -quality 95" }, { "fmt_grey", "odd.ppm", "-grayscale" },
        { "fmt_q100", "photo.ppm", "-quality 100" },
    };
    for (const encode_case &c : cases) {
        SCOPED_TRACE(c.name);
        bytes jpg = read_all(encode(std::string(c.name) + ".jpg", c.source, c.options));
        for (int depth : { 15, 16, 32 }) {
            SCOPED_TRACE(depth);
            set_color_depth(24);
            BITMAP *full = decode(jpg);
            ASSERT_NE(full, nullptr);
            PALETTE pal;
            generate_332_palette(pal);
            // _fixup_loaded_bitmap destroys the bitmap it is given and returns the converted one,
            // so full must not be used or freed after this line.
            BITMAP *want = _fixup_loaded_bitmap(full, pal, depth);
            ASSERT_NE(want, nullptr);
            // The depth is changed after the 24-bit decoding and before the direct one, since each
            // decoding takes the depth that is set when it runs.
            set_color_depth(depth);
            BITMAP *got = decode(jpg);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(bitmap_color_depth(got), depth);
            EXPECT_TRUE(same_pixels(got, want));
            destroy_bitmap(got);
            destroy_bitmap(want);
        }
    }
}

// Real photographs (Debian's mate-backgrounds), scaled to page sizes and
// encoded as the reader's pictures are, agree with djpeg within 1 on at
// least 99% of channels at the reader's 32 bits, and exactly with the
// reader's own 24-bit decoding.
TEST_F(JpegTest, RealPhotographsAgreeWithTheReferenceDecoder)
{
    const char *folder = "/usr/share/backgrounds/mate/nature";
    const char *photos[] = { "Aqua.jpg", "Storm.jpg", "LadyBird.jpg", "Wood.jpg" };
    const struct {
        const char *name, *options;
    } kinds[] = {
        { "420", "-quality 75" }, { "422", "-sample 2x1 -quality 90 -optimize" },
        { "444", "-sample 1x1 -quality 95" }, { "grey", "-grayscale" }, { "restarts", "-quality 85 -restart 1" },
    };
    set_color_depth(32);
    for (const char *photo : photos) {
        SCOPED_TRACE(photo);
        std::string src = std::string(folder) + "/" + photo;
        // Missing photographs make the test fail with a hint and are not skipped in silence.
        ASSERT_EQ(access(src.c_str(), R_OK), 0) << "install mate-backgrounds (scripts/install-deps.sh)";
        std::string ppm = temp_path(std::string(photo) + ".ppm");
        // The exclamation mark forces 331 x 239 whatever the proportions. Neither side divides by
        // 8 or 16: 331 = 20 * 16 + 11 and 239 = 14 * 16 + 15, so the last MCUs of both directions
        // are cut.
        std::string cmd = "convert -define jpeg:size=640x480 '" + src + "' -resize 331x239! '" + ppm + "'";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        for (const auto &k : kinds) {
            SCOPED_TRACE(k.name);
            std::string jpg = temp_path(std::string(photo) + "." + k.name + ".jpg");
            cmd = std::string("cjpeg ") + k.options + " -outfile '" + jpg + "' '" + ppm + "'";
            ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
            rgb_picture want = reference(jpg);
            ASSERT_EQ(want.w, 331);
            BITMAP *bmp = decode(read_all(jpg));
            ASSERT_NE(bmp, nullptr);
            EXPECT_EQ(bitmap_color_depth(bmp), 32);
            rgb_picture got = pixels(bmp);
            destroy_bitmap(bmp);
            ASSERT_EQ(got.rgb.size(), want.rgb.size());
            // At 24 bits every pixel is converted on its own; the 32-bit
            // picture, eight pixels at a time where it can, is the same, with
            // red in the low byte (as here) and in the third (as on most X
            // displays).
            set_color_depth(24);
            bmp = decode(read_all(jpg));
            // Set back at once, so that the decoding with swapped shifts and the next kinds run at
            // 32 bits again.
            set_color_depth(32);
            ASSERT_NE(bmp, nullptr);
            EXPECT_EQ(bitmap_color_depth(bmp), 24);
            EXPECT_TRUE(pixels(bmp).rgb == got.rgb);
            destroy_bitmap(bmp);
            int red = _rgb_r_shift_32, blue = _rgb_b_shift_32;
            _rgb_r_shift_32 = blue;
            _rgb_b_shift_32 = red;
            bmp = decode(read_all(jpg));
            ASSERT_NE(bmp, nullptr);
            EXPECT_TRUE(pixels(bmp).rgb == got.rgb);
            // Reads red straight from the raw pixel at the swapped position. Comparing through
            // pixels alone could not show that the layout really changed, since it reads with the
            // same shifts.
            EXPECT_EQ(getpixel(bmp, 0, 0) >> _rgb_r_shift_32 & 255, got.rgb[0]);
            destroy_bitmap(bmp);
            _rgb_r_shift_32 = red;
            _rgb_b_shift_32 = blue;
            size_t close = 0, exact = 0;
            for (size_t i = 0; i < got.rgb.size(); i++) {
                int d = abs(got.rgb[i] - want.rgb[i]);
                close += d <= 1;
                exact += d == 0;
            }
            EXPECT_GE(close * 100, got.rgb.size() * 99);
            // The transform is the reference's own; grey pictures have no
            // colour step (where ours cuts toward zero and djpeg rounds), so
            // every channel agrees.
            if (strcmp(k.name, "grey") == 0)
                EXPECT_EQ(exact, got.rgb.size());
        }
    }
}

// ---------------------------------------------------------------------------
// Files and datafiles

TEST_F(JpegTest, LoadsFromAFile)
{
    std::string jpg = encode("file.jpg", "odd.ppm", "");
    PALETTE pal;
    // The palette is cleared first, so that the white found in its last entry must have been put
    // there by load_jpg. Allegro palettes count from 0 to 63.
    memset(pal, 0, sizeof pal);
    BITMAP *bmp = load_jpg(jpg.c_str(), pal);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->w, 17);
    EXPECT_EQ(bmp->h, 21);
    EXPECT_EQ(pal[255].r, 63);   // the 3-3-2 palette: white last
    destroy_bitmap(bmp);

    // A missing file and an empty one both give NULL, and NULL is accepted for the palette.
    EXPECT_EQ(load_jpg(temp_path("missing.jpg").c_str(), NULL), nullptr);
    write_all(temp_path("empty.jpg"), bytes());
    EXPECT_EQ(load_jpg(temp_path("empty.jpg").c_str(), NULL), nullptr);
}

TEST_F(JpegTest, DatafileObjectsLoadAsBitmapsOrPlaceholders)
{
    // Object order (dat -n0): a good picture between refused ones of each kind.
    encode("a_progressive.jpg", "photo.ppm", "-progressive");
    encode("b_arithmetic.jpg", "photo.ppm", "-arithmetic");
    encode("c_good.jpg", "photo.ppm", "-sample 2x1");
    bytes base = read_all(temp_path("c_good.jpg"));
    bytes exif = { 0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0 };
    write_all(temp_path("d_exif.jpg"), insert_at(base, after_app0(base), exif));
    // Ends right before the first Huffman table, so the headers are cut between two segments and
    // not inside one.
    write_all(temp_path("e_cut.jpg"), bytes(base.begin(), base.begin() + find_segment(base, 0xC4)));
    write_all(temp_path("f_garbage.jpg"), bytes{ 'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G' });
    const char *names[] = { "a_progressive.jpg", "b_arithmetic.jpg", "c_good.jpg", "d_exif.jpg", "e_cut.jpg",
                            "f_garbage.jpg" };
    std::string dat = temp_path("pictures.dat");
    std::string cmd = "cd '" + std::string(work_dir()) + "' && dat -k -n0 -t 'JPG ' -a pictures.dat";
    for (const char *n : names)
        cmd += std::string(" ") + n;
    ASSERT_EQ(system((cmd + " >/dev/null").c_str()), 0);
    // Allegro looks up the loader by object type while it reads the datafile, so the registration
    // must come before load_datafile.
    register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
    for (int depth : { 8, 15, 16, 24, 32 }) {
        SCOPED_TRACE(depth);
        set_color_depth(depth);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        DATAFILE *d = load_datafile(dat.c_str());
        std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, "");
        ASSERT_NE(d, nullptr);
        for (int i = 0; i < 6; i++) {
            SCOPED_TRACE(names[i]);
            ASSERT_EQ(d[i].type, DAT_JPG);
            EXPECT_STREQ(get_datafile_property(&d[i], DAT_ID('N', 'A', 'M', 'E')), names[i]);
            // A refused picture keeps its place in the datafile as a placeholder. Loading does not
            // fail, and the objects behind it keep their index; the good picture is still number
            // 2.
            if (i != 2) {
                EXPECT_TRUE(is_refused_picture(d[i].dat));
                continue;
            }
            ASSERT_FALSE(is_refused_picture(d[i].dat));
            BITMAP *bmp = datafile_picture(&d[i]);
            ASSERT_NE(bmp, nullptr);
            EXPECT_EQ(bmp->w, 64);
            EXPECT_EQ(bmp->h, 48);
            EXPECT_EQ(bitmap_color_depth(bmp), depth);
        }
        unload_datafile(d);
    }
}

// A datafile of "JPG " objects made with Allegro's dat tool from files of
// the work folder, loaded at `depth`.
DATAFILE *load_pictures(const char *dat_name, const std::vector<std::string> &names, int depth)
{
    // dat -a adds to a datafile that exists already, so the old one is removed first. The depth
    // test below calls this five times with the same name and expects a single object.
    std::string cmd = "cd '" + std::string(work_dir()) + "' && rm -f " + dat_name + " && dat -k -n0 -t 'JPG ' -a " +
                      dat_name;
    for (const std::string &n : names)
        cmd += " " + n;
    EXPECT_EQ(system((cmd + " >/dev/null").c_str()), 0);
    register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
    // The depth must be set before loading, because the objects remember the one in force when
    // they were made.
    set_color_depth(depth);
    return load_datafile(temp_path(dat_name).c_str());
}


TEST_F(JpegTest, DatafilePicturesAreDecodedWhenFirstAskedForIntoABoundedCache)
{
    // The cache is shared by the whole process, so pictures left by an earlier test would spoil
    // the counts.
    clear_jpg_cache();
    const struct {
        const char *name, *source, *options;
        int w, h;
    } pics[] = {
        { "p0.jpg", "photo.ppm", "-sample 2x2", 64, 48 },
        { "p1.jpg", "odd.ppm", "-sample 1x1", 17, 21 },
        { "p2.jpg", "photo.ppm", "-grayscale", 64, 48 },
        { "p3.jpg", "line.ppm", "-sample 2x1", 45, 1 },
    };
    std::vector<std::string> names;
    for (const auto &p : pics) {
        encode(p.name, p.source, p.options);
        names.push_back(p.name);
    }
    write_all(temp_path("p4.jpg"), read_all(encode("p4p.jpg", "photo.ppm", "-progressive")));
    names.push_back("p4.jpg");

    DATAFILE *d = load_pictures("lazy.dat", names, 32);
    ASSERT_NE(d, nullptr);
    // Loading decoded nothing, yet every size is known and the refusal too.
    EXPECT_EQ(jpg_cache_count(), 0);
    EXPECT_EQ(jpg_cache_bytes(), 0);
    for (int i = 0; i < 4; i++) {
        int w = 0, h = 0, depth = 0;
        ASSERT_TRUE(datafile_picture_size(&d[i], &w, &h, &depth)) << pics[i].name;
        EXPECT_EQ(w, pics[i].w);
        EXPECT_EQ(h, pics[i].h);
        EXPECT_EQ(depth, 32);
    }
    // The values of -1 show whether a refusal leaves the caller's variables alone.
    int w = -1, h = -1, depth = -1;
    EXPECT_TRUE(is_refused_picture(d[4].dat));
    EXPECT_FALSE(datafile_picture_size(&d[4], &w, &h, &depth));
    EXPECT_EQ(w, -1);
    EXPECT_EQ(datafile_picture(&d[4]), nullptr);
    EXPECT_EQ(jpg_cache_count(), 0);

    // First use decodes exactly what load_memory_jpg decodes; the next use
    // takes the same bitmap from the cache.
    BITMAP *first = datafile_picture(&d[0]);
    ASSERT_NE(first, nullptr);
    BITMAP *want = decode(read_all(temp_path("p0.jpg")));
    ASSERT_NE(want, nullptr);
    EXPECT_TRUE(same_pixels(first, want));
    destroy_bitmap(want);
    EXPECT_EQ(jpg_cache_count(), 1);
    EXPECT_EQ(jpg_cache_bytes(), 64L * 48 * 4);
    // The same pointer, not just equal pixels: the cache owns the bitmap and hands it out again,
    // so the test must not destroy it.
    EXPECT_EQ(datafile_picture(&d[0]), first);
    EXPECT_EQ(jpg_cache_count(), 1);

    // A bound of two photographs: asking for a third pushes out the one used
    // least recently, which decodes again, the same, when asked for.
    set_jpg_cache_limit(2L * 64 * 48 * 4);
    ASSERT_NE(datafile_picture(&d[2]), nullptr);
    ASSERT_NE(datafile_picture(&d[0]), nullptr);   // now p2 is the older
    // p0 and p2 fill the bound exactly: 2 * 12288 = 24576 bytes. Adding p1 with 17 * 21 * 4 = 1428
    // would go over it, so p2, the least recently used, is dropped and 13716 bytes remain.
    BITMAP *odd = datafile_picture(&d[1]);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(jpg_cache_count(), 2);
    EXPECT_EQ(jpg_cache_bytes(), 64L * 48 * 4 + 17 * 21 * 4);
    // Asking for p1 and then for p0 makes p1 the older of the two, which decides what goes next.
    // The pointer first is still valid here because p0 has stayed in the cache all along.
    EXPECT_EQ(datafile_picture(&d[1]), odd);
    EXPECT_EQ(datafile_picture(&d[0]), first);
    BITMAP *grey = datafile_picture(&d[2]);   // decoded again; p1 goes
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(jpg_cache_count(), 2);
    EXPECT_LE(jpg_cache_bytes(), 2L * 64 * 48 * 4);
    want = decode(read_all(temp_path("p2.jpg")));
    EXPECT_TRUE(same_pixels(grey, want));
    destroy_bitmap(want);

    // A picture larger than the whole bound is still kept, alone.
    set_jpg_cache_limit(100);
    // Lowering the bound takes effect at once, without waiting for the next picture. All bitmap
    // pointers obtained so far are invalid from here on.
    EXPECT_EQ(jpg_cache_count(), 0);
    BITMAP *alone = datafile_picture(&d[0]);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->w, 64);
    EXPECT_EQ(jpg_cache_count(), 1);
    // p3 takes 45 * 1 * 4 = 180 bytes, again more than the bound of 100. It replaces p0, so the
    // exception for a picture that is too large covers one picture at a time.
    ASSERT_NE(datafile_picture(&d[3]), nullptr);
    EXPECT_EQ(jpg_cache_count(), 1);
    EXPECT_EQ(jpg_cache_bytes(), 45L * 1 * 4);
    // The bound is global too and is put back for the tests that follow.
    set_jpg_cache_limit(JPG_CACHE_BYTES);

    // Unloading the datafile takes its pictures out of the cache.
    ASSERT_NE(datafile_picture(&d[1]), nullptr);
    EXPECT_EQ(jpg_cache_count(), 2);
    // Bitmaps still in the cache, here p3 and p1, go together with the objects they were decoded
    // from.
    unload_datafile(d);
    EXPECT_EQ(jpg_cache_count(), 0);
    EXPECT_EQ(jpg_cache_bytes(), 0);
}

TEST_F(JpegTest, DatafilePicturesDecodeAtTheDepthSetWhenTheyLoaded)
{
    clear_jpg_cache();
    encode("d0.jpg", "photo.ppm", "-sample 2x1");
    for (int depth : { 8, 15, 16, 24, 32 }) {
        SCOPED_TRACE(depth);
        DATAFILE *d = load_pictures("depth.dat", { "d0.jpg" }, depth);
        ASSERT_NE(d, nullptr);
        // Sets a depth that differs from the one at loading, so a decoder that went by the current
        // depth would be caught.
        set_color_depth(depth == 32 ? 16 : 32);
        int w, h, got_depth;
        ASSERT_TRUE(datafile_picture_size(&d[0], &w, &h, &got_depth));
        EXPECT_EQ(got_depth, depth);
        BITMAP *bmp = datafile_picture(&d[0]);
        ASSERT_NE(bmp, nullptr);
        EXPECT_EQ(bitmap_color_depth(bmp), depth);
        // Returns to the loading depth for the comparison picture, because decode follows the
        // current one.
        set_color_depth(depth);
        BITMAP *want = decode(read_all(temp_path("d0.jpg")));
        ASSERT_NE(want, nullptr);
        EXPECT_TRUE(same_pixels(bmp, want));
        destroy_bitmap(want);
        unload_datafile(d);
    }
}

void *load_raw_bytes(PACKFILE *f, long size)
{
    // An object of size 0 gets one byte, so that its pointer is not null. destroy_raw_bytes
    // releases the block with the matching Allegro function.
    void *p = _al_malloc(size > 0 ? size : 1);
    if (p && size > 0)
        pack_fread(p, size, f);
    return p;
}

void destroy_raw_bytes(void *p)
{
    _al_free(p);
}

TEST_F(JpegTest, RawJpegObjectsOfAnotherLoaderHoldNoPicture)
{
    // With another loader a "JPG " object may hold the file's bytes: they
    // must never be taken for a picture.
    encode("r0.jpg", "photo.ppm", "");
    std::string cmd = "cd '" + std::string(work_dir()) + "' && rm -f raw.dat && dat -k -n0 -t 'JPG ' -a raw.dat r0.jpg";
    ASSERT_EQ(system((cmd + " >/dev/null").c_str()), 0);
    // Replaces the loader and destroyer of the type for the whole process until the end of this
    // test.
    register_datafile_object(DAT_JPG, load_raw_bytes, destroy_raw_bytes);
    DATAFILE *d = load_datafile(temp_path("raw.dat").c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d[0].dat, nullptr);
    // A JPEG file starts with FF D8, so the object really holds the file's bytes. Its type is
    // still "JPG ", which means that the type alone cannot tell a decoder object from raw bytes.
    EXPECT_EQ(memcmp(d[0].dat, "\xFF\xD8", 2), 0);
    int w, h, depth;
    EXPECT_FALSE(datafile_picture_size(&d[0], &w, &h, &depth));
    EXPECT_EQ(datafile_picture(&d[0]), nullptr);
    // The datafile is unloaded while the raw destroyer is still registered, as Allegro looks the
    // destroyer up by type at that moment. Registering the usual pair first would hand plain bytes
    // to destroy_datafile_jpg.
    unload_datafile(d);
    register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
}

}  // namespace
