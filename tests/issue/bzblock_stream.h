// tests/issue/bzblock_stream.h - whole bzip2 streams in memory through the
// block decoder alone (blocks chained by where each ends), and through
// libbz2's BZ2_bzDecompress as the reference, for the decoder's tests and
// its fuzz target.
#ifndef PAGINOR_TESTS_BZBLOCK_STREAM_H
#define PAGINOR_TESTS_BZBLOCK_STREAM_H
#include <bzlib.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include "issue/bzblock.h"

struct stream_result {
    std::vector<unsigned char> bytes;
    bool ok = false;        // the whole first stream, every CRC right
    bool capped = false;    // stopped: more output than the cap
};

inline uint64_t peek_bits(const std::vector<unsigned char> &d, uint64_t pos, int n, bool *over)
{
    uint64_t v = 0;
    for (int i = 0; i < n; i++, pos++) {
        if ((pos >> 3) >= d.size()) {
            *over = true;
            return 0;
        }
        v = (v << 1) | ((d[pos >> 3] >> (7 - (pos & 7))) & 1);
    }
    return v;
}

// The first stream of `d` through bzblock_read, bzblock_walk (in `chains`
// pieces at once) and bzblock_finish; the stream CRC checked.
inline stream_result decode_with_bzblock(const std::vector<unsigned char> &d, int chains, size_t cap = (size_t)1 << 30)
{
    stream_result r;
    if (d.size() < 4 || memcmp(d.data(), "BZh", 3) != 0 || d[3] < '1' || d[3] > '9')
        return r;
    int level = d[3] - '0';
    void *work = malloc(bzblock_memory(level));
    uint64_t bit = 32;
    unsigned combined = 0;
    bool over = false;
    for (;;) {
        uint64_t magic = peek_bits(d, bit, 48, &over);
        if (over)
            break;
        if (magic == 0x177245385090ull) {
            r.ok = peek_bits(d, bit + 48, 32, &over) == combined && !over;
            break;
        }
        bzblock b;
        if (!bzblock_read(d.data(), d.size(), bit, level, work, &b) || !bzblock_walk(&b, chains))
            break;
        if (r.bytes.size() + b.out_size > cap) {
            r.capped = true;
            break;
        }
        size_t at = r.bytes.size();
        r.bytes.resize(at + b.out_size);
        if (!bzblock_finish(&b, r.bytes.data() + at))
            break;
        combined = ((combined << 1) | (combined >> 31)) ^ b.stored_crc;
        bit = b.end_bit;
    }
    free(work);
    return r;
}

// libbz2's decoding of the first stream: ok when it ends with BZ_STREAM_END;
// `bytes` holds what it gave before it stopped.
inline stream_result decode_with_libbz2(const std::vector<unsigned char> &d, size_t cap = (size_t)1 << 30)
{
    stream_result r;
    bz_stream s;
    memset(&s, 0, sizeof s);
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK)
        return r;
    s.next_in = (char *)d.data();
    s.avail_in = (unsigned)d.size();
    std::vector<char> buf(1 << 16);
    int ret = BZ_OK;
    while (ret == BZ_OK) {
        s.next_out = buf.data();
        s.avail_out = (unsigned)buf.size();
        ret = BZ2_bzDecompress(&s);
        size_t n = buf.size() - s.avail_out;
        r.bytes.insert(r.bytes.end(), buf.data(), buf.data() + n);
        if (r.bytes.size() > cap) {
            r.capped = true;
            break;
        }
        if (ret == BZ_OK && n == 0 && s.avail_in == 0)
            break;      // cut short: wants more input
    }
    r.ok = ret == BZ_STREAM_END;
    BZ2_bzDecompressEnd(&s);
    return r;
}

#endif
