// Tests of the bzip2 block decoder against libbz2, byte for byte: real
// inputs compressed by libbz2 at levels 1 and 9, blocks made here by a small
// encoder of the format (randomised blocks as old compressors wrote them,
// periodic blocks, tables and runs libbz2's compressor never writes), and
// damaged streams, where the decoder must fail whenever libbz2 fails and
// otherwise give libbz2's bytes.
#include <gtest/gtest.h>
#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>
#include "issue/bzblock.h"
#include "bzblock_stream.h"
#include "bzip2_streams.h"
#include "issue_fixtures.h"

extern "C" int BZ2_rNums[512];     // libbz2's table of the randomisation

namespace {

// The bzip2 CRC, one bit at a time.
unsigned slow_crc(const byte_vec &d)
{
    unsigned c = 0xffffffffu;
    for (unsigned char b : d) {
        c ^= (unsigned)b << 24;
        for (int i = 0; i < 8; i++)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04c11db7u : c << 1;
    }
    return ~c;
}

byte_vec compress(const byte_vec &data, int level)
{
    unsigned size = (unsigned)(data.size() + data.size() / 50 + 1024);
    byte_vec out(size);
    char none = 0;     // libbz2 takes no NULL source, even for no bytes
    char *src = data.empty() ? &none : (char *)data.data();
    if (BZ2_bzBuffToBuffCompress((char *)out.data(), &size, src, (unsigned)data.size(), level, 0, 0) != BZ_OK)
        return byte_vec();
    out.resize(size);
    return out;
}

byte_vec bytes_of(const std::string &s)
{
    return byte_vec(s.begin(), s.end());
}

// ---- a small encoder of the format ----

// bzip2's first stage: runs of 4 to 255 equal bytes as 4 bytes and a count.
byte_vec run_length_encode(const byte_vec &d)
{
    byte_vec out;
    for (size_t i = 0; i < d.size();) {
        size_t j = i;
        while (j < d.size() && j - i < 255 && d[j] == d[i])
            j++;
        size_t run = j - i;
        out.insert(out.end(), run < 4 ? run : 4, d[i]);
        if (run >= 4)
            out.push_back((unsigned char)(run - 4));
        i = j;
    }
    return out;
}

// The randomisation as libbz2 applies it, byte by byte with its own table.
void randomise(byte_vec &d)
{
    int to_go = 0, at = 0;
    for (size_t i = 0; i < d.size(); i++) {
        if (to_go == 0) {
            to_go = BZ2_rNums[at];
            at = (at + 1) % 512;
        }
        to_go--;
        d[i] ^= to_go == 1 ? 1 : 0;
    }
}

// The last column of the sorted rotations of `s`, and the row of s itself.
byte_vec bwt(const byte_vec &s, unsigned *orig)
{
    size_t n = s.size();
    std::vector<unsigned> rows(n);
    std::iota(rows.begin(), rows.end(), 0u);
    std::stable_sort(rows.begin(), rows.end(), [&](unsigned a, unsigned b) {
        for (size_t k = 0; k < n; k++) {
            unsigned char x = s[(a + k) % n], y = s[(b + k) % n];
            if (x != y)
                return x < y;
        }
        return false;
    });
    byte_vec last(n);
    for (size_t r = 0; r < n; r++) {
        last[r] = s[(rows[r] + n - 1) % n];
        if (rows[r] == 0)
            *orig = (unsigned)r;
    }
    return last;
}

// What goes into a block: the last column, the original row, the stored
// CRC; code lengths (every symbol 9 bits unless given: canonical codes, the
// same two tables); extra RUNA symbols forced before the end.
struct block_spec {
    byte_vec last;
    unsigned orig = 0;
    unsigned crc = 0;
    bool randomised = false;
    std::vector<int> lengths;
    int runa_before_end = 0;
    bool bad_first_selector = false;   // written as 2 of 2 tables ("110")
};

void put_block(bit_writer &w, const block_spec &b)
{
    w.put(0x314159265359ull, 48);
    w.put(b.crc, 32);
    w.put(b.randomised, 1);
    w.put(b.orig, 24);
    bool used[256] = {false};
    for (unsigned char c : b.last)
        used[c] = true;
    unsigned groups = 0;
    for (int i = 0; i < 16; i++)
        for (int j = 0; j < 16; j++)
            if (used[i * 16 + j])
                groups |= 0x8000u >> i;
    w.put(groups, 16);
    for (int i = 0; i < 16; i++)
        if (groups & (0x8000u >> i)) {
            unsigned bits = 0;
            for (int j = 0; j < 16; j++)
                if (used[i * 16 + j])
                    bits |= 0x8000u >> j;
            w.put(bits, 16);
        }
    std::vector<int> seq(256, -1), mtf;
    int in_use = 0;
    for (int c = 0; c < 256; c++)
        if (used[c]) {
            seq[c] = in_use++;
            mtf.push_back(seq[c]);
        }
    int alpha = in_use + 2;
    std::vector<int> syms;
    size_t zeros = 0;
    auto flush = [&]() {
        for (; zeros; zeros = (zeros - 1) / 2) {
            syms.push_back(zeros & 1 ? 0 : 1);
            if (!(zeros & 1))
                zeros--;
        }
    };
    for (unsigned char c : b.last) {
        int pos = (int)(std::find(mtf.begin(), mtf.end(), seq[c]) - mtf.begin());
        if (pos == 0) {
            zeros++;
            continue;
        }
        flush();
        syms.push_back(pos + 1);
        mtf.erase(mtf.begin() + pos);
        mtf.insert(mtf.begin(), seq[c]);
    }
    flush();
    syms.insert(syms.end(), b.runa_before_end, 0);
    syms.push_back(alpha - 1);
    std::vector<int> lengths = b.lengths;
    lengths.resize(alpha, 9);
    int selectors = (int)(syms.size() + 49) / 50;
    w.put(2, 3);
    w.put(selectors, 15);
    for (int i = 0; i < selectors; i++)
        i == 0 && b.bad_first_selector ? w.put(6, 3) : w.put(0, 1);
    for (int t = 0; t < 2; t++) {
        int curr = lengths[0];
        w.put(curr, 5);
        for (int i = 0; i < alpha; i++) {
            for (; curr < lengths[i]; curr++)
                w.put(2, 2);
            for (; curr > lengths[i]; curr--)
                w.put(3, 2);
            w.put(0, 1);
        }
    }
    // Canonical codes: by length, then by symbol.
    std::vector<unsigned> code(alpha);
    unsigned next = 0;
    for (int len = 1; len <= 20; len++) {
        for (int i = 0; i < alpha; i++)
            if (lengths[i] == len)
                code[i] = next++;
        next <<= 1;
    }
    for (int s : syms)
        w.put(code[s], lengths[s]);
}

byte_vec make_stream(const std::vector<block_spec> &blocks, int level)
{
    bit_writer w;
    w.put(0x425a6830 + level, 32);
    unsigned combined = 0;
    for (const block_spec &b : blocks) {
        put_block(w, b);
        combined = ((combined << 1) | (combined >> 31)) ^ b.crc;
    }
    w.put(BZIP2_END_MAGIC, 48);
    w.put(combined, 32);
    return w.bytes;
}

// The block that decodes to `data`, as bzip2 would make it.
block_spec block_of(const byte_vec &data, bool randomised)
{
    block_spec b;
    byte_vec raw = run_length_encode(data);
    if (randomised)
        randomise(raw);
    b.last = bwt(raw, &b.orig);
    b.crc = slow_crc(data);
    b.randomised = randomised;
    return b;
}

// ---- checks ----

// Our decoder, its walk in one piece and in pieces, against libbz2: when
// ours takes the stream, libbz2 must too, with the same bytes; `want_ok`
// says whether ours must take it.
void expect_like_libbz2(const byte_vec &stream, bool want_ok, const char *what)
{
    SCOPED_TRACE(what);
    stream_result ref = decode_with_libbz2(stream);
    for (int chains : {1, 2, 3, (int)BZBLOCK_CHAINS}) {
        SCOPED_TRACE("chains " + std::to_string(chains));
        stream_result got = decode_with_bzblock(stream, chains);
        EXPECT_EQ(got.ok, want_ok);
        if (got.ok) {
            EXPECT_TRUE(ref.ok) << "taken by ours, refused by libbz2";
            EXPECT_EQ(got.bytes.size(), ref.bytes.size());
            EXPECT_TRUE(got.bytes == ref.bytes);
        }
        if (want_ok)
            EXPECT_TRUE(ref.ok);
    }
}

// Where the fields of the block at bit 32 are.
struct block_fields {
    uint64_t crc, randomised, orig, map, groups, selectors, tables, data;
};

block_fields fields_of(const byte_vec &d)
{
    block_fields f;
    bool over = false;
    f.crc = 32 + 48;
    f.randomised = f.crc + 32;
    f.orig = f.randomised + 1;
    f.map = f.orig + 24;
    uint64_t pos = f.map + 16;
    unsigned used16 = (unsigned)peek_bits(d, f.map, 16, &over);
    int in_use = 0;
    for (int i = 0; i < 16; i++)
        if (used16 & (0x8000u >> i)) {
            in_use += __builtin_popcount((unsigned)peek_bits(d, pos, 16, &over));
            pos += 16;
        }
    f.groups = pos;
    int groups = (int)peek_bits(d, pos, 3, &over);
    int selectors = (int)peek_bits(d, pos + 3, 15, &over);
    f.selectors = pos + 18;
    pos = f.selectors;
    for (int i = 0; i < selectors; i++)
        while (peek_bits(d, pos++, 1, &over))
            ;
    f.tables = pos;
    for (int t = 0; t < groups; t++) {
        pos += 5;
        for (int i = 0; i < in_use + 2; i++)
            while (peek_bits(d, pos++, 1, &over))
                pos++;
    }
    f.data = pos;
    return f;
}

void set_bits(byte_vec &d, uint64_t pos, uint64_t value, int n)
{
    for (int i = n - 1; i >= 0; i--, pos++) {
        unsigned char mask = (unsigned char)(0x80 >> (pos & 7));
        d[pos >> 3] = (unsigned char)(((value >> i) & 1) ? d[pos >> 3] | mask : d[pos >> 3] & ~mask);
    }
}

}  // namespace

TEST(Bzblock, RealInputsDecodeAsLibbz2DecodesThem)
{
    std::mt19937 rng(7);
    byte_vec noise(300000), values(256 * 40), runs;
    for (auto &b : noise)
        b = (unsigned char)rng();
    for (size_t i = 0; i < values.size(); i++)
        values[i] = (unsigned char)(i % 256 ^ (i / 256) * 37);
    for (int len = 1; len <= 300; len++)
        runs.insert(runs.end(), (size_t)len, (unsigned char)(len * 7));
    byte_vec photo = read_whole("/usr/share/backgrounds/mate/nature/Dune.jpg");
    ASSERT_GT(photo.size(), 500000u);
    std::string dir = make_temp_dir("bzblock");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(run_quiet("djpeg -scale 1/4 /usr/share/backgrounds/mate/nature/Aqua.jpg > " + shell_quote(dir + "/p.ppm")), 0);
    byte_vec pixels = read_whole(dir + "/p.ppm");
    run_quiet("rm -rf " + shell_quote(dir));
    ASSERT_GT(pixels.size(), 100000u);
    std::string ab;
    for (int i = 0; i < 450000; i++)
        ab += "ab";
    std::string abc;
    for (int i = 0; i < 100000; i++)
        abc += "abc";

    struct { const char *name; byte_vec data; } cases[] = {
        {"text", bytes_of(real_data(400000))},
        {"jpeg", photo},
        {"pixels", pixels},
        {"runs of 1 to 300", runs},
        {"zeros", byte_vec(3000000, 0)},
        {"ab repeated: long RUNA/RUNB runs", bytes_of(ab)},
        {"abc repeated: periodic blocks", bytes_of(abc)},
        {"noise", noise},
        {"all 256 values", values},
        {"one byte", byte_vec(1, 'x')},
        {"empty", byte_vec()},
    };
    for (auto &c : cases)
        for (int level : {1, 9}) {
            std::string what = std::string(c.name) + " at level " + std::to_string(level);
            byte_vec stream = compress(c.data, level);
            ASSERT_FALSE(stream.empty()) << what;
            expect_like_libbz2(stream, true, what.c_str());
            stream_result got = decode_with_bzblock(stream, 2);
            EXPECT_TRUE(got.bytes == c.data) << what;
        }
}

TEST(Bzblock, MadeBlocksDecodeAsLibbz2DecodesThem)
{
    byte_vec text = bytes_of(real_data(6000));
    byte_vec with_runs = text;
    with_runs.insert(with_runs.begin() + 1000, 600, 'z');
    with_runs.insert(with_runs.begin() + 3000, 4, 'q');
    with_runs.insert(with_runs.begin() + 4000, 5, 'r');

    block_spec plain = block_of(with_runs, false), randomised = block_of(with_runs, true);
    // Randomised blocks: the bytes must be libbz2's (and the data).
    byte_vec stream = make_stream({randomised, plain, randomised}, 1);
    expect_like_libbz2(stream, true, "randomised blocks");
    byte_vec all = with_runs;
    all.insert(all.end(), with_runs.begin(), with_runs.end());
    all.insert(all.end(), with_runs.begin(), with_runs.end());
    EXPECT_TRUE(decode_with_bzblock(stream, 3).bytes == all);
    // The randomised flag cleared on a randomised block: other bytes, a CRC mismatch.
    block_spec unflagged = randomised;
    unflagged.randomised = false;
    expect_like_libbz2(make_stream({unflagged}, 1), false, "randomisation not undone");

    // A periodic block: its links are 7 cycles of 150 rows.
    byte_vec unit(text.begin(), text.begin() + 150), periodic;
    for (int i = 0; i < 7; i++)
        periodic.insert(periodic.end(), unit.begin(), unit.end());
    expect_like_libbz2(make_stream({block_of(periodic, false)}, 1), true, "periodic");

    // A block of 15000 random bytes twice: links of two cycles, each through
    // half the rows the walk in pieces starts from; the last column is the
    // single text's, each byte doubled.
    std::mt19937 rng(5);
    byte_vec half(15000);
    for (size_t i = 0; i < half.size(); i++)
        do
            half[i] = (unsigned char)rng();
        while (i && half[i] == half[i - 1]);
    block_spec twice;
    byte_vec half_last = bwt(half, &twice.orig);
    twice.orig *= 2;
    for (unsigned char c : half_last)
        twice.last.insert(twice.last.end(), 2, c);
    twice.crc = slow_crc(decode_with_libbz2(make_stream({twice}, 1)).bytes);
    expect_like_libbz2(make_stream({twice}, 1), true, "two cycles of half the block");

    // Codes libbz2's compressor never writes: 1 to 7 bits and 20 bits; 8 to
    // 20 bits on the most frequent symbols (codes beyond the look-up
    // table); more codes than the lengths hold, where the ones read still
    // decode.
    block_spec short_long = block_of(text, false), long_first = short_long;
    for (int i = 0; i < 258; i++) {
        short_long.lengths.push_back(i < 7 ? i + 1 : 20);
        long_first.lengths.push_back(i < 12 ? 9 + i : 8);
    }
    block_spec over = block_of(byte_vec(1, 'k'), false);
    over.lengths = {1, 2, 1};   // RUNA 0, EOB 1; RUNB's code has no room
    expect_like_libbz2(make_stream({short_long, long_first, block_of(text, false)}, 1), true, "lengths 1 to 20");
    expect_like_libbz2(make_stream({over}, 1), true, "oversubscribed code");

    // A block of exactly the level's size, and one byte more: one byte
    // repeated, links of cycles of one row each.
    block_spec full, too_long;
    full.last = byte_vec(100000, 'a');
    too_long.last = byte_vec(100001, 'a');
    byte_vec out;
    for (int i = 0; i < 20000; i++)
        out.insert(out.end(), 4 + 'a', 'a');
    full.crc = slow_crc(out);
    out.push_back('a');
    too_long.crc = slow_crc(out);
    expect_like_libbz2(make_stream({full}, 1), true, "block of the level's size");
    expect_like_libbz2(make_stream({too_long}, 1), false, "one byte beyond the level's size");
    expect_like_libbz2(make_stream({too_long}, 2), true, "the same at level 2");

    // A run of 22 RUNA symbols, beyond any block.
    block_spec long_run = block_of(text, false);
    long_run.runa_before_end = 22;
    expect_like_libbz2(make_stream({long_run}, 9), false, "22 run symbols");

    // Four equal bytes last, without their count.
    byte_vec four = run_length_encode(text);
    four.insert(four.end(), 4, 0x01);
    block_spec cut_run;
    cut_run.last = bwt(four, &cut_run.orig);
    expect_like_libbz2(make_stream({cut_run}, 1), false, "a run without its count");
}

// Random last columns whose links are several cycles, each with the CRC of
// what libbz2's forward walk gives, so that libbz2 takes them: where the
// original row's cycle length divides the block's our walk gives the same
// bytes; where it does not, ours must refuse the block. Blocks of 100 bytes
// (walked whole) and of 30000 (walked in pieces first).
TEST(Bzblock, LinksOfSeveralCyclesGiveLibbz2sBytesOrAreRefused)
{
    std::mt19937 rng(11);
    for (unsigned n : {100u, 30000u}) {
        SCOPED_TRACE(n);
        // Of 30000 a dividing cycle length is too rare to wait for.
        int dividing = 0, other = 0, want_dividing = n == 100 ? 3 : 0;
        for (int tries = 0; tries < 5000 && (dividing < want_dividing || other < 3); tries++) {
            block_spec b;
            b.last.resize(n);
            for (auto &c : b.last)
                c = (unsigned char)('a' + rng() % 4);
            b.orig = rng() % n;
            // The cycle of the original row under LF.
            unsigned count[256] = {0}, next[256], sum = 0;
            for (unsigned char c : b.last)
                count[c]++;
            for (int c = 0; c < 256; c++)
                next[c] = sum, sum += count[c];
            std::vector<unsigned> lf(n);
            for (unsigned i = 0; i < n; i++)
                lf[i] = next[b.last[i]]++;
            unsigned m = 1;
            for (unsigned i = lf[b.orig]; i != b.orig; i = lf[i])
                m++;
            if (m == n)
                continue;
            bool divides = n % m == 0;
            if ((divides && dividing >= want_dividing) || (!divides && other >= 3))
                continue;
            stream_result walked = decode_with_libbz2(make_stream({b}, 1));
            if (walked.bytes.empty())
                continue;   // its runs are cut: not a case of the walk
            b.crc = slow_crc(walked.bytes);
            byte_vec stream = make_stream({b}, 1);
            ASSERT_TRUE(decode_with_libbz2(stream).ok);
            std::string what = "cycle of " + std::to_string(m) + " rows";
            expect_like_libbz2(stream, divides, what.c_str());
            (divides ? dividing : other)++;
        }
        EXPECT_EQ(dividing, want_dividing);
        EXPECT_EQ(other, 3);
    }
}

// The bytes libbz2 gives for a block before its CRC check, and the block
// with their CRC stored: so that only the check under test can refuse it.
block_spec with_walked_crc(block_spec b, int level)
{
    b.crc = slow_crc(decode_with_libbz2(make_stream({b}, level)).bytes);
    return b;
}

// Each check, at the step that makes it: a block whose CRC is right for the
// bytes a decoder without the check would give, refused by the step of ours
// that must find the fault, and by libbz2 (but for the cycles: libbz2 takes
// the bytes of its forward walk, which ours would not give).
TEST(Bzblock, EachCheckRefusesAtItsStep)
{
    byte_vec text = bytes_of(real_data(3000));
    enum { READ, WALK, FINISH };
    block_spec overlong_run, overlong_byte, bad_selector = block_of(text, false), long_run = block_of(text, false);
    overlong_run.last = byte_vec(100001, 'a');
    overlong_byte.last = byte_vec(100000, 'a');
    overlong_byte.last.push_back('b');
    bad_selector.bad_first_selector = true;
    long_run.runa_before_end = 40;      // weights past 2^31: a run that wraps
    byte_vec four = run_length_encode(text);
    four.insert(four.end(), 4, 0x01);
    block_spec cut_run;
    cut_run.last = bwt(four, &cut_run.orig);
    block_spec cycles;                  // the original row's cycle: 4 rows of 5
    cycles.last = bytes_of("baaab");
    cycles.orig = 0;
    // A cycle through every marked row of the walk in pieces, and two rows
    // outside it: a byte beyond the text's, twice, links of one row each.
    block_spec outside;
    outside.last = bwt(run_length_encode(bytes_of(real_data(20001))), &outside.orig);
    outside.last.insert(outside.last.end(), 2, 0xff);
    // Two cycles, both through marked rows: two texts of disjoint bytes,
    // their last columns one after the other.
    std::mt19937 rng(3);
    byte_vec low(15000), high(15001);
    for (auto &c : low)
        c = (unsigned char)(rng() % 128);
    for (auto &c : high)
        c = (unsigned char)(128 + rng() % 128);
    block_spec two_texts;
    two_texts.last = bwt(low, &two_texts.orig);
    unsigned ignored;
    byte_vec high_last = bwt(high, &ignored);
    two_texts.last.insert(two_texts.last.end(), high_last.begin(), high_last.end());
    block_spec bad_crc = block_of(text, false);
    bad_crc.crc ^= 1;
    block_spec orig_out = block_of(text, false);
    orig_out.orig = (unsigned)orig_out.last.size();

    struct { const char *name; block_spec block; int level, step; bool libbz2_takes; } cases[] = {
        {"a run past the level's size", with_walked_crc(overlong_run, 2), 1, READ, false},
        {"a byte past the level's size", with_walked_crc(overlong_byte, 2), 1, READ, false},
        {"a selector past the tables", bad_selector, 1, READ, false},
        {"40 more run symbols", long_run, 9, READ, false},
        {"original row past the block", orig_out, 1, READ, false},
        {"a run without its count", cut_run, 1, WALK, false},
        {"links of cycles that do not divide the block", with_walked_crc(cycles, 1), 1, WALK, true},
        {"links of a cycle through the marked rows and two outside", with_walked_crc(outside, 1), 1, WALK, true},
        {"links of two unlike cycles through the marked rows", with_walked_crc(two_texts, 1), 1, WALK, true},
        {"block CRC", bad_crc, 1, FINISH, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        byte_vec stream = make_stream({c.block}, c.level);
        EXPECT_EQ(decode_with_libbz2(stream).ok, c.libbz2_takes);
        std::vector<unsigned char> work(bzblock_memory(c.level));
        bzblock b;
        int read = bzblock_read(stream.data(), stream.size(), 32, c.level, work.data(), &b);
        EXPECT_EQ(read, c.step != READ);
        if (!read)
            continue;
        int walked = bzblock_walk(&b, BZBLOCK_CHAINS);
        EXPECT_EQ(walked, c.step != WALK);
        if (!walked)
            continue;
        std::vector<unsigned char> out(b.out_size);
        EXPECT_EQ(bzblock_finish(&b, out.data()), 0);
    }
}

TEST(Bzblock, CrcMatchesTheBitwiseCrc)
{
    byte_vec d = bytes_of(real_data(100003));
    for (size_t n : {0, 1, 7, 8, 9, 63, 100003}) {
        byte_vec part(d.begin(), d.begin() + n);
        EXPECT_EQ(~bzblock_crc(0xffffffffu, part.data(), n), slow_crc(part)) << n;
    }
    // Continued over pieces.
    unsigned c = bzblock_crc(0xffffffffu, d.data(), 1001);
    c = bzblock_crc(c, d.data() + 1001, d.size() - 1001);
    EXPECT_EQ(~c, slow_crc(d));
}
