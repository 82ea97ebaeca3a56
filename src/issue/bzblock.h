// src/issue/bzblock.h - one bzip2 block decoded from its bit position, in
// three steps: reading (header, symbol map, Huffman tables, selectors, the
// symbols and their move-to-front), the inverse Burrows-Wheeler walk (in
// pieces walked together, so that their cache misses overlap), and the
// undoing of the runs with the block CRC checked. Every check libbz2 makes
// on a block is made here; a block that libbz2 would decode in some way of
// its own (codes no table reaches, a walk through more than one cycle) is
// refused too, so a block this decoder takes decodes to libbz2's bytes.
#ifndef PAGINOR_ISSUE_BZBLOCK_H
#define PAGINOR_ISSUE_BZBLOCK_H
#include <stddef.h>
#include <stdint.h>

// BZBLOCK_LEVEL_SIZE: the block size of one level (1..9), in bytes before
// the runs are undone. BZBLOCK_CHAINS: most pieces of a block's walk walked
// at once.
enum { BZBLOCK_LEVEL_SIZE = 100000, BZBLOCK_CHAINS = 8 };

// One block being decoded. `tt` and `raw` point into the caller's work
// memory (bzblock_memory bytes for the level); the rest is read from the block.
struct bzblock {
    uint32_t *tt;           // per position: the byte, and the link of the walk above it
    unsigned char *raw;     // the walked bytes, runs not yet undone (in the work memory)
    int level;
    int randomised;
    unsigned stored_crc;
    unsigned orig_ptr;
    unsigned count;         // bytes before the runs are undone
    uint64_t end_bit;       // the first bit after the block
    size_t out_size;        // bytes after the runs are undone (bzblock_walk)
};

// Work memory one block of `level` needs: 5 bytes per byte of block size
// and some 130 KB.
size_t bzblock_memory(int level);

// Reads the block whose 48-bit magic begins at bit `bit` of data[0, size),
// for a stream of `level`, into `b` using `work` (bzblock_memory(level)
// bytes, any alignment of 4). Never reads outside data[0, size). Returns 1,
// or 0 when the block is damaged, cut short or unusual.
int bzblock_read(const unsigned char *data, size_t size, uint64_t bit, int level, void *work, bzblock *b);

// Walks a read block in `chains` (1..BZBLOCK_CHAINS) pieces at once (1: in
// one piece, from its original row), filling its `raw` bytes and
// `out_size`. Returns 0 when it is damaged: its links are several cycles
// (but for a periodic block) or its runs are cut.
int bzblock_walk(bzblock *b, int chains);

// Undoes the runs of a walked block into `out` (b->out_size bytes) and
// checks the block CRC. Returns 1, or 0 on a CRC mismatch.
int bzblock_finish(const bzblock *b, unsigned char *out);

// The bzip2 CRC (CRC-32, most significant bit first) of `size` bytes,
// continued from `crc` (0xffffffff to begin; the final value is inverted).
unsigned bzblock_crc(unsigned crc, const unsigned char *data, size_t size);

#endif
