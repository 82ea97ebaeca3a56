// Tests of the mapped datafile load: it gives the objects Allegro's own
// load_datafile gives (types, sizes, bytes, properties, bitmaps, pictures,
// nested datafiles) on datafiles that dat and we write, with the bytes of
// binary data, JPEG pictures and 24-bit bitmaps left in the mapping when the
// file is plain and copied when it is packed; it refuses what the copying
// load refuses, with the same reason; its memory probe leaves the mapped
// bytes out; loading touches none of the mapping's pages and allocates no
// bitmap's pixels; bitmaps are converted when asked for, into the cache
// that JPEGs share.
#include <gtest/gtest.h>
#include <stdint.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>
#include <allegro.h>
#include "issue/datacheck.h"
#include "issue/jpeg.h"
#include "issue/jpeg_internal.h"
#include "issue/mapload.h"
#include "datafile_compare.h"
#include "issue_fixtures.h"
#include "../sanitizer.h"

namespace {

std::string be32(uint32_t v)
{
    return std::string({(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v});
}

// A hand-made object: binary data, a bitmap, a picture or a nested datafile.
struct obj {
    std::string type, name, body;
    std::vector<obj> inner;   // for "FILE"
};

// The objects as a datafile body: the count, then each object's NAME
// property and its chunk.
std::string body_of(const std::vector<obj> &objects)
{
    std::string d = be32((uint32_t)objects.size());
    for (const obj &o : objects) {
        std::string b = o.type == "FILE" ? body_of(o.inner) : o.body;
        d += "propNAME" + be32((uint32_t)o.name.size()) + o.name;
        d += o.type + be32((uint32_t)b.size()) + be32((uint32_t)b.size()) + b;
    }
    return d;
}

std::string datafile_of(const std::vector<obj> &objects)
{
    return "slh.ALL." + body_of(objects);
}

std::string pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = (char)(i * 31 + seed + (i >> 9));
    return s;
}

// Red, green and blue differ in every pixel; the first is the mask colour.
std::string bitmap24(unsigned w, unsigned h)
{
    std::string s({0, 24, (char)(w >> 8), (char)w, (char)(h >> 8), (char)h});
    s += std::string({(char)255, 0, (char)255});
    for (unsigned i = 1; i < w * h; i++)
        s += std::string({(char)(i * 7), (char)(i * 3 + (i >> 8)), (char)(255 - i)});
    return s;
}

std::string text_of(const std::vector<unsigned char> &b)
{
    return std::string(b.begin(), b.end());
}

// The datafiles of the table, once per test binary.
struct fixtures {
    std::string dir;
    std::vector<std::pair<std::string, bool>> files;   // path, whether objects stay mapped
    std::vector<int> stored_24;                         // 24-bit bitmaps of each file, at any depth
    std::string plain, refused_bytes;
    bool ok = false;
};

const fixtures &table()
{
    static fixtures f;
    static bool built = false;
    if (built)
        return f;
    built = true;
    start_allegro_for_tests();
    f.dir = make_temp_dir("mapload");
    const std::string &d = f.dir;
    bool ok = !d.empty();
    // A real baseline JPEG from libjpeg's encoder, and one the decoder refuses.
    std::string ppm = "P6\n40 24\n255\n" + pattern(40 * 24 * 3, 5);
    ok = ok && write_text(d + "/real.ppm", ppm) &&
         run_quiet("cjpeg -baseline -outfile " + shell_quote(d + "/real.jpg") + " " + shell_quote(d + "/real.ppm")) == 0;
    std::string jpeg = text_of(read_whole(d + "/real.jpg"));
    std::string not_jpeg = "\xFF\xD8\x12\x34\x56";
    ok = ok && !jpeg.empty();
    // Sources for dat: texts (one over many buffers), pictures, a nested folder.
    ok = ok && write_text(d + "/index.htm", "<p>Ahoj</p>\n") && write_text(d + "/big.txt", pattern(200000, 1)) &&
         write_picture(d + "/pic8.bmp", 13, 5, 8) && write_picture(d + "/pic24.bmp", 9, 11, 24) &&
         write_text(d + "/photo.jpg", jpeg) && write_text(d + "/bad.jpg", not_jpeg) &&
         run_quiet("mkdir -p " + shell_quote(d + "/nest/inner")) == 0 &&
         write_text(d + "/nest/a.txt", pattern(9000, 2)) && write_text(d + "/nest/inner/b.txt", "deeper text");
    for (int c = 0; ok && c < 3; c++) {
        std::string out = d + "/dat" + std::to_string(c) + ".dat";
        std::string base = "-k -n0 -c" + std::to_string(c) + " ", o = shell_quote(out) + " ";
        ok = run_dat(d, base + "-t DATA -a " + o + "index.htm AUTH=ktos") &&
             run_dat(d, base + "-t BMP -a " + o + "pic8.bmp pic24.bmp") &&
             run_dat(d, base + "-t \"JPG \" -a " + o + "photo.jpg bad.jpg") &&
             run_dat(d, base + "-t DATA -a " + o + "big.txt") && run_dat(d, base + "-t DATA -r -a " + o + "nest");
        f.files.push_back({out, c == 0});
        f.stored_24.push_back(1);
    }
    // Hand-made: pictures and data inside nested datafiles, after them and
    // between them, an empty object, bitmaps, and no objects at all.
    std::vector<obj> objects = {
        {"DATA", "zin.cfg", "ident = \"map\"", {}},
        {"FILE", "nest", "", {
            {"DATA", "a.htm", pattern(5000, 3), {}},
            {"JPG ", "in.jpg", jpeg, {}},
            {"FILE", "deeper", "", {{"DATA", "empty", "", {}}, {"JPG ", "no.jpg", not_jpeg, {}},
                                     {"BMP ", "b24", bitmap24(7, 3), {}}, {"DATA", "c.htm", pattern(4095, 4), {}}}},
            {"BMP ", "wide24", bitmap24(700, 40), {}},
            {"DATA", "after", pattern(4097, 5), {}},
        }},
        {"JPG ", "out.jpg", jpeg, {}},
        {"BMP ", "b8", std::string({0, 8, 0, 5, 0, 2}) + pattern(10, 6), {}},
        {"DATA", "music.xm", pattern(70000, 7), {}},
    };
    std::string hand = datafile_of(objects), empty = datafile_of({});
    f.plain = d + "/hand.dat";
    ok = ok && write_text(f.plain, hand) && write_text(d + "/empty.dat", empty);
    f.files.push_back({f.plain, true});
    f.files.push_back({d + "/empty.dat", false});
    f.stored_24.push_back(2);
    f.stored_24.push_back(0);
    f.ok = ok;
    return f;
}

struct fixtures_cleanup : ::testing::Environment {
    void TearDown() override
    {
        if (!table().dir.empty())
            run_quiet("rm -rf " + shell_quote(table().dir));
    }
};
::testing::Environment *const cleanup_env = ::testing::AddGlobalTestEnvironment(new fixtures_cleanup);

// Every binary data object with bytes and every picture the decoder took,
// at any depth: whether its bytes lie in a mapping must be `mapped`.
void expect_mapped(const DATAFILE *d, bool mapped, int *seen)
{
    for (; d->type != DAT_END; d++) {
        const char *name = get_datafile_property(d, DAT_NAME);
        if (d->type == DAT_FILE)
            expect_mapped((const DATAFILE *)d->dat, mapped, seen);
        else if (d->type == DAT_DATA && d->size > 0) {
            EXPECT_EQ(is_mapped_bytes(d->dat), mapped) << name;
            (*seen)++;
        } else if (d->type == DAT_JPG && !is_refused_picture(d->dat)) {
            EXPECT_EQ(is_mapped_bytes(((const jpg_picture *)d->dat)->data), mapped) << name;
            (*seen)++;
        } else if (d->dat) {
            EXPECT_FALSE(is_mapped_bytes(d->dat)) << name;
        }
    }
}

// Bitmap objects at any depth whose pixels a mapped load left in the
// mapping (each must be there, converted when asked for).
int count_lazy(const DATAFILE *d)
{
    int n = 0;
    for (; d->type != DAT_END; d++) {
        if (d->type == DAT_FILE)
            n += count_lazy((const DATAFILE *)d->dat);
        else if (d->type == DAT_BITMAP && is_lazy_bitmap(d->dat)) {
            EXPECT_TRUE(is_mapped_bytes(((const lazy_bitmap *)d->dat)->picture.data))
                << get_datafile_property(d, DAT_NAME);
            n++;
        }
    }
    return n;
}

// Resident kilobytes of the mapping that starts at `base`, from smaps; -1
// when it is not found.
long resident_kb(const void *base)
{
    FILE *f = fopen("/proc/self/smaps", "r");
    char line[512];
    long kb = -1;
    int in = 0;
    unsigned long want = (unsigned long)base;
    while (f && fgets(line, sizeof line, f)) {
        unsigned long lo, hi;
        if (sscanf(line, "%lx-%lx ", &lo, &hi) == 2 && strchr(line, '-') < strchr(line, ' ')) {
            in = lo == want;
            continue;
        }
        if (in && strncmp(line, "Rss:", 4) == 0)
            kb = atol(line + 4);
    }
    if (f)
        fclose(f);
    return kb;
}

// The reader's loading mode for the length of a scope: 32 bits, every
// stored picture converted.
struct at_32_bits {
    int depth = get_color_depth(), conversion = get_color_conversion();
    at_32_bits()
    {
        set_color_depth(32);
        set_color_conversion(COLORCONV_TOTAL);
    }
    ~at_32_bits()
    {
        set_color_depth(depth);
        set_color_conversion(conversion);
    }
};

// Bytes in use from the heap.
size_t heap_in_use()
{
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

class MappedLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_allegro_for_tests();
        register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
        ASSERT_TRUE(table().ok) << "the fixtures could not be built in " << table().dir;
    }
};

}  // namespace

// At 32 and 24 bits and at the depths stored (24-bit bitmaps stored plainly
// stay in the mapping and are converted when asked for: the comparison asks
// for every picture), at 16 and 8 (Allegro's own reading of every bitmap).
TEST_F(MappedLoad, GivesTheObjectsOfAllegrosOwnLoad)
{
    // lazy: 24-bit bitmaps load at 24 or 32 bits and stay in the mapping.
    // swapped: the 24-bit format's red and blue the other way round from
    // the 32-bit one's, as X11 screens give them (the reader's own case).
    struct { int depth, conversion; bool lazy, swapped; } modes[] = {
        {32, COLORCONV_TOTAL, true, false}, {16, COLORCONV_TOTAL, false, false},
        {32, COLORCONV_TOTAL | COLORCONV_KEEP_TRANS, true, false}, {8, COLORCONV_NONE, true, false},
        {24, COLORCONV_TOTAL, true, false}, {8, COLORCONV_TOTAL, false, false},
        {32, COLORCONV_TOTAL, true, true}, {32, COLORCONV_TOTAL | COLORCONV_KEEP_TRANS, true, true},
        {24, COLORCONV_TOTAL, true, true},
    };
    int saved_depth = get_color_depth(), saved_conversion = get_color_conversion();
    int saved_r24 = _rgb_r_shift_24, saved_b24 = _rgb_b_shift_24;
    for (auto &mode : modes)
    for (size_t k = 0; k < table().files.size(); k++) {
        auto &file = table().files[k];
        SCOPED_TRACE(file.first + " at " + std::to_string(mode.depth) + " bits, conversion " +
                     std::to_string(mode.conversion) + (mode.swapped ? ", red and blue swapped at 24 bits" : ""));
        _rgb_r_shift_24 = mode.swapped ? saved_b24 : saved_r24;
        _rgb_b_shift_24 = mode.swapped ? saved_r24 : saved_b24;
        set_color_depth(mode.depth);
        set_color_conversion(mode.conversion);
        DATAFILE *copied = load_checked_datafile(file.first.c_str());
        ASSERT_NE(copied, nullptr);
        DATAFILE *mapped = load_mapped_datafile(file.first.c_str());
        ASSERT_NE(mapped, nullptr);
        char why[256] = "";
        EXPECT_TRUE(same_datafiles(copied, mapped, why, sizeof why)) << why;
        int seen = 0, seen_copied = 0;
        expect_mapped(mapped, file.second, &seen);
        expect_mapped(copied, false, &seen_copied);
        EXPECT_EQ(seen, seen_copied);
        if (mapped[0].type != DAT_END)
            EXPECT_GE(seen, 4);
        int lazy = mode.lazy && file.second ? table().stored_24[k] : 0;
        EXPECT_EQ(count_lazy(mapped), lazy);
        EXPECT_EQ(count_lazy(copied), 0);
        long size = 0;
        const unsigned char *base = mapped_datafile_bytes(mapped, &size);
        EXPECT_EQ(base != nullptr, file.second);
        if (base)
            EXPECT_EQ(size, (long)read_whole(file.first).size());
        // Unloading frees the copies and leaves the mapped bytes alone (a
        // free of those would abort), then the mapping goes.
        unload_mapped_datafile(mapped);
        EXPECT_EQ(mapped_datafile_bytes(mapped, NULL), nullptr);
        if (base)
            EXPECT_FALSE(is_mapped_bytes(base));
        unload_datafile(copied);
    }
    _rgb_r_shift_24 = saved_r24;
    _rgb_b_shift_24 = saved_b24;
    set_color_depth(saved_depth);
    set_color_conversion(saved_conversion);
}

TEST_F(MappedLoad, TheIssuesObjectsWorkFromTheMapping)
{
    DATAFILE *d = load_mapped_datafile(table().plain.c_str());
    ASSERT_NE(d, nullptr);
    const DATAFILE *cfg = find_datafile_object(d, "zin.cfg");
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(std::string((const char *)cfg->dat, cfg->size), "ident = \"map\"");
    const DATAFILE *after = find_datafile_object(d, "nest/after");
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(std::string((const char *)after->dat, after->size) == pattern(4097, 5));
    for (const char *name : {"out.jpg", "nest/in.jpg"}) {
        BITMAP *pic = datafile_picture(find_datafile_object(d, name));
        ASSERT_NE(pic, nullptr) << name;
        EXPECT_EQ(pic->w, 40);
        EXPECT_EQ(pic->h, 24);
    }
    EXPECT_EQ(datafile_picture(find_datafile_object(d, "nest/deeper/no.jpg")), nullptr);
    unload_mapped_datafile(d);
}

// The load reads the structure and the pictures' headers through the file,
// never the mapping: no page of it is resident until an object is used.
TEST_F(MappedLoad, LoadingTouchesNoPageOfTheMapping)
{
    at_32_bits mode;
    clear_jpg_cache();
    DATAFILE *d = load_mapped_datafile(table().plain.c_str());
    ASSERT_NE(d, nullptr);
    const unsigned char *base = mapped_datafile_bytes(d, NULL);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(resident_kb(base), 0);
    int w, h, depth;
    // A bitmap's size is known without converting it or reading its pixels.
    EXPECT_EQ(count_lazy(d), 2);
    ASSERT_TRUE(datafile_picture_size(find_datafile_object(d, "nest/wide24"), &w, &h, &depth));
    EXPECT_EQ(w, 700);
    EXPECT_EQ(h, 40);
    EXPECT_EQ(depth, 32);
    EXPECT_EQ(jpg_cache_count(), 0);
    EXPECT_EQ(resident_kb(base), 0);
    EXPECT_TRUE(datafile_picture_size(find_datafile_object(d, "out.jpg"), &w, &h, &depth));
    EXPECT_EQ(resident_kb(base), 0);
    ASSERT_NE(datafile_picture(find_datafile_object(d, "out.jpg")), nullptr);
    EXPECT_GT(resident_kb(base), 0);
    unload_mapped_datafile(d);
}

// A photograph-sized 24-bit bitmap: loading allocates its small record
// only, its pixels (four megabytes at 32 bits) when it is first asked for,
// the same as Allegro's own load gives; unloading gives everything back
// (the heap's figures are not kept under AddressSanitizer, which finds
// what is left or freed twice itself).
TEST_F(MappedLoad, ABitmapsPixelsAreAllocatedWhenFirstAskedFor)
{
    at_32_bits mode;
    clear_jpg_cache();
    std::string path = table().dir + "/photo24.dat";
    ASSERT_TRUE(write_text(path, datafile_of({{"BMP ", "photo", bitmap24(1024, 1024), {}},
                                                {"DATA", "zin.cfg", "ident = \"map\"", {}}})));
    DATAFILE *copied = load_checked_datafile(path.c_str());
    ASSERT_NE(copied, nullptr);
    size_t before = heap_in_use();
    DATAFILE *d = load_mapped_datafile(path.c_str());
    ASSERT_NE(d, nullptr);
    size_t loaded = heap_in_use();
    if (!PAGINOR_ASAN)
        EXPECT_LT(loaded - before, 64u * 1024) << "the load allocated the pixels";
    EXPECT_EQ(count_lazy(d), 1);
    EXPECT_EQ(resident_kb(mapped_datafile_bytes(d, NULL)), 0);
    BITMAP *pic = datafile_picture(&d[0]);
    ASSERT_NE(pic, nullptr);
    if (!PAGINOR_ASAN)
        EXPECT_GE(heap_in_use() - before, 4u << 20);
    EXPECT_EQ(jpg_cache_bytes(), 4L << 20);
    EXPECT_TRUE(same_bitmap(pic, (BITMAP *)copied[0].dat));
    EXPECT_EQ(datafile_picture(&d[0]), pic);
    unload_mapped_datafile(d);
    EXPECT_EQ(jpg_cache_count(), 0);
    EXPECT_EQ(jpg_cache_bytes(), 0);
    if (!PAGINOR_ASAN)
        EXPECT_LE(heap_in_use(), before + 4096) << "unloading left memory behind";
    unload_datafile(copied);
    unlink(path.c_str());
}

// Converted bitmaps and decoded JPEGs share the cache and its bound: the
// least recently used picture of either kind goes first, and a bitmap
// pushed out is converted again to the same pixels.
TEST_F(MappedLoad, BitmapsAndJpegsShareTheBoundedCache)
{
    at_32_bits mode;
    clear_jpg_cache();
    DATAFILE *copied = load_checked_datafile(table().plain.c_str());
    ASSERT_NE(copied, nullptr);
    DATAFILE *d = load_mapped_datafile(table().plain.c_str());
    ASSERT_NE(d, nullptr);
    const long wide = 700L * 40 * 4, photo = 40L * 24 * 4, small = 7L * 3 * 4;
    const DATAFILE *wide24 = find_datafile_object(d, "nest/wide24"), *b24 = find_datafile_object(d, "nest/deeper/b24");
    const DATAFILE *out = find_datafile_object(d, "out.jpg"), *in = find_datafile_object(d, "nest/in.jpg");
    BITMAP *want_wide = (BITMAP *)find_datafile_object(copied, "nest/wide24")->dat;
    BITMAP *want_small = (BITMAP *)find_datafile_object(copied, "nest/deeper/b24")->dat;
    ASSERT_TRUE(wide24 && b24 && out && in);
    set_jpg_cache_limit(wide + photo);
    BITMAP *pic = datafile_picture(wide24);
    ASSERT_NE(pic, nullptr);
    EXPECT_TRUE(same_bitmap(pic, want_wide));
    EXPECT_EQ(jpg_cache_count(), 1);
    EXPECT_EQ(jpg_cache_bytes(), wide);
    ASSERT_NE(datafile_picture(out), nullptr);
    EXPECT_EQ(jpg_cache_count(), 2);
    EXPECT_EQ(jpg_cache_bytes(), wide + photo);
    // A second JPEG is over the bound: the bitmap, used least recently, goes.
    ASSERT_NE(datafile_picture(in), nullptr);
    EXPECT_EQ(jpg_cache_count(), 2);
    EXPECT_EQ(jpg_cache_bytes(), 2 * photo);
    pic = datafile_picture(b24);
    ASSERT_NE(pic, nullptr);
    EXPECT_TRUE(same_bitmap(pic, want_small));
    EXPECT_EQ(jpg_cache_count(), 3);
    EXPECT_EQ(jpg_cache_bytes(), 2 * photo + small);
    // The wide bitmap converted again pushes out both JPEGs, not the small
    // bitmap used after them.
    pic = datafile_picture(wide24);
    ASSERT_NE(pic, nullptr);
    EXPECT_TRUE(same_bitmap(pic, want_wide));
    EXPECT_EQ(jpg_cache_count(), 2);
    EXPECT_EQ(jpg_cache_bytes(), wide + small);
    EXPECT_EQ(datafile_picture(b24), datafile_picture(b24));
    EXPECT_EQ(jpg_cache_count(), 2);
    // Emptied, the cache converts them again as asked.
    clear_jpg_cache();
    EXPECT_EQ(jpg_cache_count(), 0);
    pic = datafile_picture(b24);
    ASSERT_NE(pic, nullptr);
    EXPECT_TRUE(same_bitmap(pic, want_small));
    set_jpg_cache_limit(JPG_CACHE_BYTES);
    unload_mapped_datafile(d);
    EXPECT_EQ(jpg_cache_count(), 0);
    EXPECT_EQ(jpg_cache_bytes(), 0);
    unload_datafile(copied);
}

// Kilobytes of the data segment now (VmData); -1 when unknown.
long data_kb()
{
    FILE *f = fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, "VmData:", 7) == 0)
            kb = atol(line + 7);
    if (f)
        fclose(f);
    return kb;
}

// With little memory left: the copying load of large bitmaps is refused by
// its memory probe; the mapped one needs memory only for their records and
// loads; a picture whose pixels cannot be had is NULL, its size still
// known, and a small one is converted.
TEST_F(MappedLoad, ABitmapWhoseMemoryCannotBeHadIsNull)
{
    if (PAGINOR_ASAN)
        GTEST_SKIP() << "memory limits do not work under AddressSanitizer";
    at_32_bits mode;
    clear_jpg_cache();
    std::string path = table().dir + "/large24.dat";
    // Two bitmaps of 4096 by 4096 (64 MiB each at 32 bits) whose pixels
    // are holes of the file, after a small one.
    const unsigned side = 4096;
    const long body = 6 + 3L * side * side;
    std::string head = std::string({0, 24, (char)(side >> 8), (char)side, (char)(side >> 8), (char)side});
    auto chunk = [&](const std::string &name, const std::string &bytes, long size) {
        return "propNAME" + be32((uint32_t)name.size()) + name + "BMP " + be32((uint32_t)size) + be32((uint32_t)size) +
               bytes;
    };
    std::string small = bitmap24(5, 4);
    std::string first = "slh.ALL." + be32(3) + chunk("small", small, (long)small.size()) + chunk("first", head, body);
    std::string second = chunk("second", head, body);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    off_t second_at = (off_t)first.size() + body - 6;
    bool written = pwrite(fd, first.data(), first.size(), 0) == (ssize_t)first.size() &&
                   pwrite(fd, second.data(), second.size(), second_at) == (ssize_t)second.size() &&
                   ftruncate(fd, second_at + (off_t)second.size() + body - 6) == 0;
    close(fd);
    ASSERT_TRUE(written);
    fflush(NULL);
    pid_t pid = fork();
    if (pid == 0) {
        // Room for less than one large picture.
        long limit = (data_kb() << 10) + (40l << 20);
        struct rlimit rl = {(rlim_t)limit, (rlim_t)limit};
        if (data_kb() < 0 || setrlimit(RLIMIT_DATA, &rl) != 0)
            _exit(9);
        DATAFILE *copied = load_checked_datafile(path.c_str());
        const char *reason = datafile_check_reason();
        if (copied || !reason || strcmp(reason, "out of memory") != 0)
            _exit(10);
        DATAFILE *mapped = load_mapped_datafile(path.c_str());
        if (!mapped || count_lazy(mapped) != 3)
            _exit(11);
        int w = 0, h = 0, depth = 0;
        if (!datafile_picture_size(&mapped[2], &w, &h, &depth) || w != (int)side || h != (int)side || depth != 32)
            _exit(12);
        if (datafile_picture(&mapped[1]) || datafile_picture(&mapped[2]))
            _exit(13);
        BITMAP *small_pic = datafile_picture(&mapped[0]);
        if (!small_pic || small_pic->w != 5 || getpixel(small_pic, 1, 0) != makecol32(7, 3, 254) ||
            jpg_cache_count() != 1)
            _exit(14);
        if (datafile_picture(&mapped[1]) || !datafile_picture_size(&mapped[1], &w, &h, &depth))
            _exit(15);
        unload_mapped_datafile(mapped);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    unlink(path.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "9: no limit set; 10: the copying load was not refused; 11: the mapped "
                                         "one did not load; 12: a size is wrong; 13: a large picture was had; 14: "
                                         "the small one was not; 15: the failure changed the large one";
}

// Cut short or with a lying count or size, anywhere: the mapped load
// refuses exactly what the copying load refuses, with the same reason, and
// what both load is the same.
TEST_F(MappedLoad, ADamagedDatafileIsRefusedAsBefore)
{
    std::vector<unsigned char> whole = read_whole(table().plain);
    ASSERT_GT(whole.size(), 80000u);
    std::string path = table().dir + "/damaged.dat";
    std::vector<std::vector<unsigned char>> variants;
    for (size_t cut = 0; cut < whole.size(); cut += cut < 200 ? 7 : 997)
        variants.push_back(std::vector<unsigned char>(whole.begin(), whole.begin() + cut));
    // A size or count raised at each of the first header words.
    for (size_t at = 8; at < 160; at += 4) {
        std::vector<unsigned char> v = whole;
        v[at + 2] ^= 0x40;
        variants.push_back(v);
    }
    int refused = 0;
    for (size_t i = 0; i < variants.size(); i++) {
        SCOPED_TRACE("variant " + std::to_string(i) + " of " + std::to_string(variants[i].size()) + " bytes");
        ASSERT_TRUE(write_file(path, variants[i].data(), variants[i].size()));
        DATAFILE *copied = load_checked_datafile(path.c_str());
        std::string copied_reason = datafile_check_reason() ? datafile_check_reason() : "";
        DATAFILE *mapped = load_mapped_datafile(path.c_str());
        std::string mapped_reason = datafile_check_reason() ? datafile_check_reason() : "";
        EXPECT_EQ(copied != nullptr, mapped != nullptr);
        EXPECT_EQ(copied_reason, mapped_reason);
        if (copied && mapped) {
            char why[256] = "";
            EXPECT_TRUE(same_datafiles(copied, mapped, why, sizeof why)) << why;
        }
        refused += !mapped;
        unload_mapped_datafile(mapped);
        unload_datafile(copied);
    }
    EXPECT_GT(refused, (int)variants.size() / 2);
}

// An object far larger than the memory a process may have: the copying
// load is refused by its memory probe before Allegro allocates it; the
// mapped one allocates nothing for its bytes and loads.
TEST_F(MappedLoad, TheMemoryProbeLeavesTheMappedBytesOut)
{
    if (PAGINOR_ASAN)
        GTEST_SKIP() << "memory limits do not work under AddressSanitizer";
    std::string path = table().dir + "/huge.dat";
    const long huge = 400l << 20;
    std::string head = "slh.ALL." + be32(1) + "propNAME" + be32(8) + "huge.bin" + "DATA" + be32(huge) + be32(huge);
    ASSERT_TRUE(write_file(path, head.data(), head.size()));
    // The bytes are a hole: nothing is written or read.
    ASSERT_EQ(truncate(path.c_str(), (off_t)head.size() + huge), 0);
    fflush(NULL);
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit rl = {256l << 20, 256l << 20};
        setrlimit(RLIMIT_DATA, &rl);
        DATAFILE *copied = load_checked_datafile(path.c_str());
        const char *reason = datafile_check_reason();
        if (copied || !reason || strcmp(reason, "out of memory") != 0)
            _exit(10);
        DATAFILE *mapped = load_mapped_datafile(path.c_str());
        if (!mapped || mapped[0].size != huge || !is_mapped_bytes(mapped[0].dat))
            _exit(11);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    unlink(path.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: the copying load was not refused; 11: the mapped one did not load";
}

// A descriptor of a file whose name is gone loads mapped, and the mapping
// keeps the bytes after the descriptor is closed.
TEST_F(MappedLoad, AFileWithoutANameLoadsFromItsDescriptor)
{
    std::string path = table().dir + "/unnamed.dat";
    ASSERT_EQ(run_quiet("cp " + shell_quote(table().plain) + " " + shell_quote(path)), 0);
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(unlink(path.c_str()), 0);
    DATAFILE *d = load_mapped_datafile_fd(fd);
    close(fd);
    ASSERT_NE(d, nullptr);
    const DATAFILE *music = find_datafile_object(d, "music.xm");
    ASSERT_NE(music, nullptr);
    EXPECT_TRUE(is_mapped_bytes(music->dat));
    EXPECT_TRUE(std::string((const char *)music->dat, music->size) == pattern(70000, 7));
    unload_mapped_datafile(d);
    // Not a regular file: a pipe is read by the copying load, and refused here.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[1]);
    EXPECT_EQ(load_mapped_datafile_fd(p[0]), nullptr);
    close(p[0]);
}
