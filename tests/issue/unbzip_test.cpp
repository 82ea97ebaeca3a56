// Tests of the block-parallel bzip2 decoder against libbz2's own serial
// reading: real multi-block streams made by the bzip2 program and by libbz2,
// and the same streams damaged in each of their parts. The bytes and the
// result must be libbz2's; a good stream must go through the parallel path,
// a damaged one must be caught by it.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "issue/unbzip.h"
#include "bzip2_streams.h"
#include "issue_fixtures.h"

namespace {

struct sink_bytes {
    byte_vec bytes;
    int restarts = 0;
    long long last_done = -1, last_total = -1;
    int progress_backwards = 0;
};

int sink_write(void *ctx, const char *data, size_t size)
{
    sink_bytes *s = (sink_bytes *)ctx;
    s->bytes.insert(s->bytes.end(), data, data + size);
    return 1;
}
int sink_restart(void *ctx)
{
    sink_bytes *s = (sink_bytes *)ctx;
    s->bytes.clear();
    s->restarts++;
    s->last_done = -1;
    return 1;
}
void sink_progress(void *ctx, long long done, long long total)
{
    sink_bytes *s = (sink_bytes *)ctx;
    if (done < s->last_done || done > total)
        s->progress_backwards++;
    s->last_done = done;
    s->last_total = total;
}

class Unbzip : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        dir = make_temp_dir("unbzip");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { run_quiet("rm -rf " + shell_quote(dir)); }

    std::string put(const std::string &name, const byte_vec &bytes)
    {
        std::string path = dir + "/" + name;
        EXPECT_TRUE(write_file(path, bytes.data(), bytes.size()));
        return path;
    }
    // Decodes `path` with `threads` threads; checks bytes and result
    // against libbz2 and returns the decoder's result.
    int decode_like_libbz2(const std::string &path, int threads, sink_bytes *got, bzip2_result *reference = nullptr)
    {
        bzip2_result want = read_with_libbz2(path);
        if (reference)
            *reference = want;
        FILE *f = fopen(path.c_str(), "rb");
        EXPECT_NE(f, nullptr);
        unbzip_sink sink = {sink_write, sink_restart, sink_progress, got};
        int result = unbzip_file(f, threads, 1ll << 30, &sink);
        fclose(f);
        EXPECT_EQ(result, want.error);
        EXPECT_EQ(got->bytes.size(), want.bytes.size());
        EXPECT_TRUE(got->bytes == want.bytes);
        EXPECT_EQ(got->progress_backwards, 0);
        return result;
    }
};

// Blocks of real data, one libbz2 block each at level 1.
std::vector<bzip2_block> real_blocks(int count, size_t each)
{
    std::string data = real_data(count * each + 7);
    std::vector<bzip2_block> blocks;
    for (int i = 0; i < count; i++) {
        blocks.push_back(compress_block(data.substr(i * each, each), 1));
        EXPECT_NE(blocks.back().end, 0u) << "block " << i;
    }
    return blocks;
}

}  // namespace

TEST_F(Unbzip, StreamsOfTheBzip2ProgramDecodeInParallelAsLibbz2ReadsThem)
{
    std::string data = real_data(1200000);
    ASSERT_GE(data.size(), 1000000u);
    std::string plain = dir + "/plain.bin";
    ASSERT_TRUE(write_file(plain, data.data(), data.size()));
    struct { const char *level; int min_blocks; } cases[] = {{"-1", 11}, {"-3", 4}, {"-9", 2}};
    for (auto &c : cases)
        for (int threads : {2, 7}) {
            SCOPED_TRACE(std::string(c.level) + " threads " + std::to_string(threads));
            std::string packed = dir + "/plain" + c.level + ".bz2";
            ASSERT_EQ(run_quiet("bzip2 " + std::string(c.level) + " -c " + shell_quote(plain) + " > " + shell_quote(packed)), 0);
            sink_bytes got;
            EXPECT_EQ(decode_like_libbz2(packed, threads, &got), BZ_STREAM_END);
            EXPECT_EQ(std::string(got.bytes.begin(), got.bytes.end()), data);
            EXPECT_EQ(unbzip_last.fallback, nullptr) << unbzip_last.fallback;
            EXPECT_GE(unbzip_last.blocks, c.min_blocks);
            EXPECT_EQ(unbzip_last.threads, threads);
            EXPECT_EQ(got.restarts, 0);
            EXPECT_EQ(got.last_total, (long long)read_whole(packed).size());
        }
}

TEST_F(Unbzip, EveryDamageIsCaughtAndGivesLibbz2sBytesAndError)
{
    std::vector<bzip2_block> blocks = real_blocks(6, 90000);
    std::vector<uint64_t> starts;
    uint64_t crc_at = 0;
    byte_vec good = join_blocks(blocks, 1, &starts, &crc_at);
    ASSERT_EQ(starts.size(), 6u);

    // A block's stored CRC changed, and the stream CRC made to fold the
    // changed value too, so only decoding the block can find it.
    std::vector<bzip2_block> lying = blocks;
    lying[3].crc ^= 0x00010000;
    byte_vec block_crc = join_blocks(lying, 1);
    for (int i = 0; i < 32; i++)
        if ((lying[3].crc ^ blocks[3].crc) >> (31 - i) & 1)
            flip_bit(block_crc, starts[3] + 48 + i);

    byte_vec other = join_blocks(real_blocks(2, 30000), 1);
    // intact: the parallel path decodes it whole; damaged: libbz2 reports an
    // error and the parallel path must have found one; other: no stream to
    // split (libbz2's reading alone).
    enum kind { INTACT, DAMAGED, OTHER };
    struct damage { const char *name; byte_vec bytes; kind k = DAMAGED; int blocks = 6; size_t size = 6u * 90000u; };
    std::vector<damage> cases;
    auto flipped = [&](uint64_t pos) { byte_vec d = good; flip_bit(d, pos); return d; };
    auto cut = [&](uint64_t bit) { return byte_vec(good.begin(), good.begin() + bit / 8); };
    cases.push_back({"block CRC, stream CRC agreeing", block_crc});
    cases.push_back({"block CRC alone", flipped(starts[1] + 48 + 7)});
    cases.push_back({"first block's CRC", flipped(starts[0] + 48 + 31)});
    cases.push_back({"data of block 2", flipped(starts[2] + (starts[3] - starts[2]) / 2)});
    cases.push_back({"data of the last block", flipped(starts[5] + 200)});
    cases.push_back({"stream CRC", flipped(crc_at + 13)});
    cases.push_back({"end magic", flipped(crc_at - 20)});
    cases.push_back({"block magic", flipped(starts[4] + 3)});
    cases.push_back({"level digit", flipped(24 + 7)});
    cases.push_back({"cut in block 4", cut(starts[4] + 5000)});
    cases.push_back({"cut before the end magic", cut(crc_at - 48)});
    cases.push_back({"cut in the stream CRC", cut(crc_at + 16)});
    cases.push_back({"header alone", cut(32)});
    {
        // Bits between two blocks that belong to neither.
        bit_writer w;
        w.copy(good, 0, starts[2]);
        w.put(0x1abc, 13);
        w.copy(good, starts[2], good.size() * 8 - starts[2]);
        cases.push_back({"bits between blocks", w.bytes});
    }
    byte_vec two = good;
    two.insert(two.end(), other.begin(), other.end());
    // A second stream is read too, as bzip2 -dc reads it.
    cases.push_back({"a second stream behind", two, INTACT, 8, 6u * 90000u + 60000u});
    {
        // The second stream damaged: in a block's data, in its stream CRC.
        byte_vec d = two;
        flip_bit(d, good.size() * 8 + 32 + 48 + 32 + 400);
        cases.push_back({"data of the second stream", d});
        byte_vec e = two;
        flip_bit(e, e.size() * 8 - 8 - 3);
        cases.push_back({"the second stream's CRC", e});
        cases.push_back({"the second stream cut", byte_vec(two.begin(), two.end() - other.size() / 2)});
    }
    byte_vec garbage = good;
    garbage.insert(garbage.end(), {'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59, 1, 2, 3});
    cases.push_back({"a stream header and garbage behind", garbage});
    cases.push_back({"good", good, INTACT});
    cases.push_back({"no bzip2", {'P', 'K', 3, 4, 0, 0, 0, 0}});
    cases.push_back({"empty stream", {'B', 'Z', 'h', '9', 0x17, 0x72, 0x45, 0x38, 0x50, 0x90, 0, 0, 0, 0}, OTHER});

    for (auto &c : cases)
        for (int threads : {2, 5}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            std::string path = put("case.bz2", c.bytes);
            sink_bytes got;
            bzip2_result want;
            int result = decode_like_libbz2(path, threads, &got, &want);
            if (c.k == INTACT) {
                EXPECT_EQ(result, BZ_STREAM_END);
                EXPECT_EQ(unbzip_last.fallback, nullptr) << unbzip_last.fallback;
                EXPECT_EQ(unbzip_last.blocks, c.blocks);
                EXPECT_EQ(got.bytes.size(), c.size);
            } else if (c.k == DAMAGED) {
                EXPECT_NE(want.error, BZ_STREAM_END) << "libbz2 took the damaged stream";
                EXPECT_NE(unbzip_last.fallback, nullptr) << "the parallel path passed a damaged stream";
            } else {
                EXPECT_EQ(result, BZ_STREAM_END);
                EXPECT_TRUE(got.bytes.empty());
            }
        }
}

TEST_F(Unbzip, BlocksOfLongRunsAndRepeatedBlocksDecodeInParallel)
{
    // Runs of one byte expand about 45 times: outputs much larger than the
    // block, grown step by step; the same block several times over.
    std::vector<bzip2_block> blocks;
    blocks.push_back(compress_block(std::string(4500000, '\0'), 1));
    blocks.push_back(compress_block(real_data(80000), 1));
    blocks.push_back(blocks[0]);
    blocks.push_back(compress_block(std::string(3000000, 'x') + "end", 1));
    blocks.push_back(blocks[1]);
    std::string path = put("runs.bz2", join_blocks(blocks, 1));
    sink_bytes got;
    EXPECT_EQ(decode_like_libbz2(path, 3, &got), BZ_STREAM_END);
    EXPECT_EQ(unbzip_last.fallback, nullptr);
    EXPECT_EQ(unbzip_last.blocks, 5);
    EXPECT_EQ(got.bytes.size(), 4500000u * 2 + 3000003u + 80000u * 2);
}

TEST_F(Unbzip, OneThreadDecodesItselfAPipeAndAnInputAboveTheCapReadSerially)
{
    std::string data = real_data(400000);
    std::string plain = dir + "/plain.bin", packed = dir + "/plain.bz2";
    ASSERT_TRUE(write_file(plain, data.data(), data.size()));
    ASSERT_EQ(run_quiet("bzip2 -1 -c " + shell_quote(plain) + " > " + shell_quote(packed)), 0);
    long long size = (long long)read_whole(packed).size();
    // One thread: the calling thread decodes the blocks itself (threads 1);
    // a pipe or a file above the cap: libbz2's serial reading (threads 0).
    struct { int threads; long long cap; bool pipe; int want_threads, want_blocks; } cases[] = {
        {1, 1ll << 30, false, 1, 4}, {0, 1ll << 30, false, 1, 4}, {4, size - 1, false, 0, 0}, {4, 1ll << 30, true, 0, 0},
        {1, 1ll << 30, true, 0, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + (c.pipe ? " pipe" : ""));
        FILE *f = c.pipe ? popen(("cat " + shell_quote(packed)).c_str(), "r") : fopen(packed.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        sink_bytes got;
        unbzip_sink sink = {sink_write, sink_restart, NULL, &got};
        EXPECT_EQ(unbzip_file(f, c.threads, c.cap, &sink), BZ_STREAM_END);
        c.pipe ? pclose(f) : fclose(f);
        EXPECT_EQ(std::string(got.bytes.begin(), got.bytes.end()), data);
        EXPECT_EQ(unbzip_last.blocks, c.want_blocks);
        EXPECT_EQ(unbzip_last.threads, c.want_threads);
        EXPECT_EQ(unbzip_last.fallback == nullptr, c.want_blocks > 0);
        EXPECT_EQ(got.restarts, 0);
    }
    FILE *none = NULL;
    sink_bytes got;
    unbzip_sink sink = {sink_write, sink_restart, NULL, &got};
    EXPECT_EQ(unbzip_file(none, 4, 1 << 20, &sink), BZ_PARAM_ERROR);
}

// The reader's choice of decoding threads: the workers' memory together
// stays within the issue file's size, with two at least and no more than
// the processors.
TEST(UnbzipThreads, WorkersTogetherHoldNoMoreThanTheInput)
{
    const long long w = UNBZIP_WORKER_BYTES;
    struct { long long packed; int cores, want; } cases[] = {
        {2500000, 4, 2},        // a 5 MB issue: two, not four
        {18000000, 4, 2},       // a 30 MB issue of photographs
        {3 * w, 4, 3},
        {35000000, 4, 4},       // a 60 MB issue: every processor
        {35000000, 15, 5},
        {100 * w, 64, 64},
        {w, 1, 1},              // one processor: one
        {0, 8, 2},
        {-1, 8, 8},             // a pipe (read serially anyway)
        {10 * w, 0, 1},
    };
    for (auto &c : cases)
        EXPECT_EQ(unbzip_threads_for(c.packed, c.cores), c.want) << c.packed << " bytes on " << c.cores;
}

// Files of several streams as pbzip2 and cat make them, and what may stand
// after a stream, each against the bzip2 program itself: the bytes of
// `bzip2 -dc` and its verdict (exit 0, or an error). The joined streams of
// good files decode in parallel; anything after a stream that begins no
// stream is left to libbz2's reading, which ignores it as bzip2 does.
TEST_F(Unbzip, SeveralStreamsReadWholeAsTheBzip2ProgramReadsThem)
{
    std::string data = real_data(2300000);
    std::string plain = dir + "/plain.bin";
    ASSERT_TRUE(write_file(plain, data.data(), data.size()));
    std::string small = dir + "/small.bin";
    ASSERT_TRUE(write_file(small, data.data(), 150000));
    std::string q_plain = shell_quote(plain), q_small = shell_quote(small);
    auto out = [&](const std::string &name) { return shell_quote(dir + "/" + name); };
    ASSERT_EQ(run_quiet("pbzip2 -9 -p4 -c " + q_plain + " > " + out("p9.bz2")), 0);
    ASSERT_EQ(run_quiet("pbzip2 -1 -b1 -p3 -c " + q_plain + " > " + out("p1.bz2")), 0);
    ASSERT_EQ(run_quiet("(bzip2 -1 -c " + q_small + "; bzip2 -9 -c " + q_plain + "; bzip2 -5 -c " + q_small + ") > " +
                        out("cat.bz2")), 0);
    ASSERT_EQ(run_quiet("(bzip2 -c " + q_small + "; bzip2 -c < /dev/null; bzip2 -c " + q_small + ") > " +
                        out("empty_between.bz2")), 0);
    ASSERT_EQ(run_quiet("(bzip2 -c " + q_small + "; printf 'trailing text') > " + out("text_after.bz2")), 0);
    ASSERT_EQ(run_quiet("(bzip2 -c " + q_small + "; head -c 700 /dev/zero) > " + out("zeros_after.bz2")), 0);
    ASSERT_EQ(run_quiet("(bzip2 -c " + q_small + "; printf B) > " + out("b_after.bz2")), 0);
    ASSERT_EQ(run_quiet("(bzip2 -c " + q_small + "; printf BZh) > " + out("bzh_after.bz2")), 0);
    ASSERT_EQ(run_quiet("(bzip2 -c " + q_small + "; printf BZh9) > " + out("header_after.bz2")), 0);
    byte_vec p1 = read_whole(dir + "/p1.bz2");
    ASSERT_GT(p1.size(), 1000u);
    byte_vec hit = p1;
    hit[hit.size() * 2 / 3] ^= 0x10;   // a byte inside a later stream
    put("p1_damaged.bz2", hit);
    put("p1_cut.bz2", byte_vec(p1.begin(), p1.begin() + p1.size() * 3 / 4));

    struct { const char *name; bool parallel; } cases[] = {
        {"p9.bz2", true}, {"p1.bz2", true}, {"cat.bz2", true}, {"empty_between.bz2", false},
        {"text_after.bz2", false}, {"zeros_after.bz2", false}, {"b_after.bz2", false},
        {"bzh_after.bz2", false}, {"header_after.bz2", false}, {"p1_damaged.bz2", false}, {"p1_cut.bz2", false},
    };
    for (auto &c : cases)
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            std::string path = dir + "/" + c.name;
            int program_ok = run_quiet("bzip2 -dc " + shell_quote(path) + " > " + out("program.out")) == 0;
            byte_vec program = read_whole(dir + "/program.out");
            sink_bytes got;
            int result = decode_like_libbz2(path, threads, &got);
            EXPECT_EQ(result == BZ_STREAM_END, program_ok);
            if (program_ok)
                EXPECT_TRUE(got.bytes == program) << got.bytes.size() << " bytes, bzip2 -dc " << program.size();
            else
                EXPECT_NE(unbzip_last.fallback, nullptr) << "the parallel path passed a damaged stream";
            if (c.parallel) {
                EXPECT_EQ(unbzip_last.fallback, nullptr) << unbzip_last.fallback;
                EXPECT_EQ(got.restarts, 0);
            }
        }
    // The whole of the pbzip2 file: many streams, every byte.
    sink_bytes whole;
    EXPECT_EQ(decode_like_libbz2(dir + "/p1.bz2", 4, &whole), BZ_STREAM_END);
    EXPECT_EQ(std::string(whole.bytes.begin(), whole.bytes.end()), data);
    EXPECT_GE(unbzip_last.blocks, 20);
}

// Workers join as the output written shows that the file unpacks to more
// than its size, up to the most asked for; bytes that do not pack keep the
// workers the file's size allows. Either way the bytes are libbz2's.
TEST_F(Unbzip, WorkersJoinAsTheOutputShowsTheFileUnpacksToMore)
{
    byte_vec gpl = read_whole("/usr/share/common-licenses/GPL-3");
    ASSERT_GT(gpl.size(), 10000u);
    byte_vec text;
    while (text.size() < (size_t)(7 * UNBZIP_WORKER_BYTES))
        text.insert(text.end(), gpl.begin(), gpl.end());
    byte_vec noise(3 * UNBZIP_WORKER_BYTES);
    uint32_t x = 99;
    for (unsigned char &c : noise) {
        x = x * 1664525u + 1013904223u;
        c = (unsigned char)(x >> 24);
    }
    struct { const char *name; const byte_vec *bytes; int at_least, at_most; } cases[] = {
        {"text", &text, 5, 8},    // some 46 MB from a few hundred KB
        {"noise", &noise, 2, 3},  // 20 MB that do not pack: its size's share
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string plain = put(std::string(c.name) + ".bin", *c.bytes);
        ASSERT_EQ(run_quiet("pbzip2 -9 -p8 -c " + shell_quote(plain) + " > " + shell_quote(plain + ".bz2")), 0);
        bzip2_result want = read_with_libbz2(plain + ".bz2");
        FILE *f = fopen((plain + ".bz2").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        sink_bytes got;
        unbzip_sink sink = {sink_write, sink_restart, sink_progress, &got};
        EXPECT_EQ(unbzip_file_scaled(f, 2, 8, 1ll << 30, &sink), BZ_STREAM_END);
        fclose(f);
        EXPECT_EQ(unbzip_last.fallback, nullptr);
        EXPECT_GE(unbzip_last.threads, c.at_least);
        EXPECT_LE(unbzip_last.threads, c.at_most);
        EXPECT_TRUE(got.bytes == want.bytes);
        EXPECT_EQ(got.restarts, 0);
    }
}
