// src/issue/unbzip.h - the bzip2 streams of a file (one, or several one after
// another as pbzip2 writes them), read whole as `bzip2 -dc` reads them and
// decoded by our own block decoder (bzblock): the blocks are found by their
// 48-bit magic and decoded on every core, or on one processor by the calling
// thread itself; the block and stream CRCs are checked as libbz2 checks
// them. Anything unexpected (a damaged or cut stream, a magic inside a
// block's data, a block the decoder refuses, bytes after a stream that begin
// no stream, no memory) falls back to libbz2's own serial reading from the
// first byte, stream after stream as the bzip2 program reads them, so the
// bytes delivered and the result are always those of BZ2_bzRead.
#ifndef PAGINOR_ISSUE_UNBZIP_H
#define PAGINOR_ISSUE_UNBZIP_H
#include <stddef.h>
#include <stdio.h>

// UNBZIP_CHUNK: the serial reading's BZ2_bzRead size. UNBZIP_STOPPED: the
// result when the sink stopped the decoding.
enum { UNBZIP_CHUNK = 100000, UNBZIP_STOPPED = -100 };

// Where the decoded bytes go, in stream order. `write` returns 0 to stop the
// decoding. `restart` forgets every byte written so far (the serial reading
// starts again from the first byte); it returns 0 when it cannot, which
// stops the decoding. `progress` (may be NULL) hears now and then how many
// of the file's `total` bytes are decoded (both -1 when the size is unknown).
struct unbzip_sink {
    int (*write)(void *ctx, const char *data, size_t size);
    int (*restart)(void *ctx);
    void (*progress)(void *ctx, long long done, long long total);
    void *ctx;
};

// How the last unbzip_file went: threads that decoded blocks (the worker
// threads, or 1 when the calling thread decoded alone; 0 when libbz2's serial
// reading was all), blocks decoded by our decoder and written, and why it
// gave way to libbz2's serial reading (NULL when it did not).
struct unbzip_report {
    int threads;
    int blocks;
    const char *fallback;
};
extern unbzip_report unbzip_last;

// Decodes the bzip2 streams of `in` (read from its start; NULL reads
// nothing and gives BZ_PARAM_ERROR, as a NULL file handed to libbz2 does)
// into `sink` with `threads` worker threads; with 1 or fewer the calling
// thread decodes the blocks itself. A file that is no regular file or is
// larger than `max_input` bytes goes to libbz2's serial reading. The
// decoding reads the file in pieces and holds only the blocks being decoded
// and those waiting to be written: each block being decoded costs its
// compressed bytes, bzblock_memory (4.6 MB at level 9) and its output.
// Returns
// BZ_STREAM_END when every stream was delivered (bytes after the last that
// begin no stream are ignored, as bzip2 -dc ignores them), libbz2's error value
// (BZ_DATA_ERROR_MAGIC, BZ_DATA_ERROR, BZ_UNEXPECTED_EOF, BZ_IO_ERROR,
// BZ_MEM_ERROR) after what BZ2_bzRead delivers before it, or UNBZIP_STOPPED.
int unbzip_file(FILE *in, int threads, long long max_input, const unbzip_sink *sink);

// unbzip_file that starts with `threads` workers and adds more, up to
// `most`, as the blocks written show the file unpacks to enough bytes for
// them: the workers together (each UNBZIP_WORKER_BYTES) hold no more than
// the bytes written so far and the input still to come, a lower bound of
// the unpacked size, so that a file that unpacks to many times its size
// (text) gets more processors as it goes while a small one stays within
// its memory.
int unbzip_file_scaled(FILE *in, int threads, int most, long long max_input, const unbzip_sink *sink);

// The processors this process may run on (at least 1).
int unbzip_cores(void);
// Decoding threads for an input of `packed` bytes (-1: size unknown) on
// `cores` processors: a block in flight costs a worker about
// UNBZIP_WORKER_BYTES (its work memory, its compressed copy and its
// output), and the workers together may hold no more than the input's own
// size, with two at least, so that many processors do not take many times a
// small issue's size to unpack it. At most `cores`.
enum { UNBZIP_WORKER_BYTES = 6600000 };
int unbzip_threads_for(long long packed, int cores);

#endif
