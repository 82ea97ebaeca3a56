// tests/issue/bzip2_streams.h - bzip2 streams for the unpacking tests, made
// at test time: blocks compressed by libbz2 one at a time and joined bit by
// bit into one stream whose block places are known, so that a test can damage
// exactly a block's CRC, its data or the stream CRC; and libbz2's own serial
// reading (BZ2_bzRead) as the reference for what any stream decodes to.
#ifndef PAGINOR_TESTS_BZIP2_STREAMS_H
#define PAGINOR_TESTS_BZIP2_STREAMS_H
#include <bzlib.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "issue_fixtures.h"

typedef std::vector<unsigned char> byte_vec;

// Real text and binary data from installed packages.
inline std::string real_data(size_t want)
{
    const char *files[] = {"/usr/share/common-licenses/GPL-3", "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
                           "/usr/share/common-licenses/Apache-2.0", "/usr/share/fonts/truetype/liberation/LiberationMono-Bold.ttf",
                           "/usr/share/common-licenses/GPL-2", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    std::string out;
    while (out.size() < want) {
        size_t before = out.size();
        for (const char *f : files) {
            byte_vec b = read_whole(f);
            out.append(b.begin(), b.end());
        }
        if (out.size() == before)
            break;
    }
    out.resize(want < out.size() ? want : out.size());
    return out;
}

inline uint64_t stream_bits(const byte_vec &d, uint64_t pos, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; i++, pos++)
        v = (v << 1) | ((d[pos >> 3] >> (7 - (pos & 7))) & 1);
    return v;
}

struct bit_writer {
    byte_vec bytes;
    uint64_t bits = 0;
    void put(uint64_t value, int n)
    {
        for (int i = n - 1; i >= 0; i--, bits++) {
            if ((bits & 7) == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= (unsigned char)(0x80 >> (bits & 7));
        }
    }
    void copy(const byte_vec &src, uint64_t from, uint64_t count)
    {
        for (uint64_t i = 0; i < count; i++)
            put(stream_bits(src, from + i, 1), 1);
    }
};

// One block as libbz2 wrote it: a whole one-block stream, the block being
// its bits [32, end), and the CRC stored in the block's header.
struct bzip2_block {
    byte_vec stream;
    uint64_t end = 0;
    unsigned crc = 0;
};

const uint64_t BZIP2_END_MAGIC = 0x177245385090ull;

// Compresses `data` (small enough for one block at `level`) with libbz2 and
// finds where its block ends: the end magic followed by the block's CRC as
// the stream CRC, within the last byte's padding. end 0 when not found.
inline bzip2_block compress_block(const std::string &data, int level)
{
    bzip2_block b;
    unsigned size = (unsigned)(data.size() + data.size() / 50 + 1024);
    b.stream.resize(size);
    if (BZ2_bzBuffToBuffCompress((char *)b.stream.data(), &size, (char *)data.data(), (unsigned)data.size(), level,
                                 0, 0) != BZ_OK)
        return bzip2_block();
    b.stream.resize(size);
    b.crc = (unsigned)stream_bits(b.stream, 32 + 48, 32);
    for (int pad = 0; pad < 8; pad++) {
        uint64_t at = (uint64_t)size * 8 - pad - 80;
        if (stream_bits(b.stream, at, 48) == BZIP2_END_MAGIC && stream_bits(b.stream, at + 48, 32) == b.crc)
            b.end = at;
    }
    return b;
}

// The blocks joined into one stream at `level`; `starts` gets each block's
// first bit, `crc_at` the stream CRC's. The stream CRC folds the given CRCs.
inline byte_vec join_blocks(const std::vector<bzip2_block> &blocks, int level, std::vector<uint64_t> *starts = nullptr,
                            uint64_t *crc_at = nullptr)
{
    bit_writer w;
    w.put('B', 8);
    w.put('Z', 8);
    w.put('h', 8);
    w.put('0' + level, 8);
    unsigned combined = 0;
    for (const bzip2_block &b : blocks) {
        if (starts)
            starts->push_back(w.bits);
        w.copy(b.stream, 32, b.end - 32);
        combined = ((combined << 1) | (combined >> 31)) ^ b.crc;
    }
    w.put(BZIP2_END_MAGIC, 48);
    if (crc_at)
        *crc_at = w.bits;
    w.put(combined, 32);
    return w.bytes;
}

inline void flip_bit(byte_vec &d, uint64_t pos)
{
    d[pos >> 3] ^= (unsigned char)(0x80 >> (pos & 7));
}

// What libbz2's serial reading gives for a file: the bytes BZ2_bzRead
// delivers in 100000-byte reads until its value is no longer BZ_OK, and that
// value.
struct bzip2_result {
    byte_vec bytes;
    int error = 0;
};

// Every stream of the file, read with libbz2 the way the bzip2 program
// reads them (`bzip2 -dc`): each next stream opened on the bytes the last
// one left over, bytes after a stream that begin no stream ignored.
inline bzip2_result read_with_libbz2(const std::string &path)
{
    bzip2_result r;
    FILE *f = fopen(path.c_str(), "rb");
    std::vector<char> buf(100000);
    unsigned char unused[BZ_MAX_UNUSED];
    int n_unused = 0;
    for (int stream = 1;; stream++) {
        int error = 0;
        BZFILE *bz = BZ2_bzReadOpen(&error, f, 0, 0, n_unused ? unused : NULL, n_unused);
        error = BZ_OK;
        while (error == BZ_OK) {
            int n = BZ2_bzRead(&error, bz, buf.data(), (int)buf.size());
            if (n > 0)
                r.bytes.insert(r.bytes.end(), buf.data(), buf.data() + n);
        }
        r.error = error == BZ_DATA_ERROR_MAGIC && stream > 1 ? BZ_STREAM_END : error;
        int more = 0;
        if (error == BZ_STREAM_END) {
            void *left;
            int ignored;
            BZ2_bzReadGetUnused(&ignored, bz, &left, &n_unused);
            memmove(unused, left, n_unused);
            int c = fgetc(f);
            more = n_unused > 0 || c != EOF;
            if (c != EOF)
                ungetc(c, f);
        }
        int ignored;
        BZ2_bzReadClose(&ignored, bz);
        if (!more)
            break;
    }
    if (f)
        fclose(f);
    return r;
}

#endif
