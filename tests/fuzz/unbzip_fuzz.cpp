// Fuzz target: bytes as an issue file, through the block-parallel bzip2
// decoder, checked against libbz2's own serial reading of every stream of
// the same file as bzip2 -dc reads them: the same bytes and the same
// result, or the process aborts.
#include <bzlib.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include "issue/unbzip.h"

// Output beyond this is cut in both readings (bombs only slow the search).
static const size_t fuzz_output_cap = 16 << 20;

struct fuzz_output {
    std::vector<char> bytes;
    int capped;
};

static int take(void *ctx, const char *data, size_t size)
{
    fuzz_output *o = (fuzz_output *)ctx;
    if (o->bytes.size() + size > fuzz_output_cap) {
        o->capped = 1;
        return 0;
    }
    o->bytes.insert(o->bytes.end(), data, data + size);
    return 1;
}

static int restart(void *ctx)
{
    ((fuzz_output *)ctx)->bytes.clear();
    return 1;
}

// Every stream, read with libbz2 as the bzip2 program reads them: each next
// stream opened on the bytes the last one left over; bytes after a stream
// that begin no stream are ignored.
static int read_with_libbz2(FILE *f, fuzz_output *o)
{
    rewind(f);
    static char buf[UNBZIP_CHUNK];
    unsigned char unused[BZ_MAX_UNUSED];
    int n_unused = 0;
    for (int stream = 1;; stream++) {
        int error = BZ_OK;
        BZFILE *bz = BZ2_bzReadOpen(&error, f, 0, 0, n_unused ? unused : NULL, n_unused);
        error = BZ_OK;
        while (error == BZ_OK) {
            int n = BZ2_bzRead(&error, bz, buf, UNBZIP_CHUNK);
            if (n > 0 && !take(o, buf, (size_t)n)) {
                error = UNBZIP_STOPPED;
                break;
            }
        }
        int more = 0;
        if (error == BZ_STREAM_END) {
            void *left;
            int ignored;
            BZ2_bzReadGetUnused(&ignored, bz, &left, &n_unused);
            memmove(unused, left, (size_t)n_unused);
            int c = fgetc(f);
            if (c != EOF)
                ungetc(c, f);
            more = n_unused > 0 || c != EOF;
        }
        int ignored;
        BZ2_bzReadClose(&ignored, bz);
        if (error == BZ_DATA_ERROR_MAGIC && stream > 1)
            return BZ_STREAM_END;
        if (!more)
            return error;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (4 << 20))
        return 0;
    FILE *f = tmpfile();
    if (!f)
        return 0;
    if (fwrite(data, 1, size, f) != size || fflush(f) != 0) {
        fclose(f);
        return 0;
    }
    fuzz_output ours = {std::vector<char>(), 0}, theirs = {std::vector<char>(), 0};
    unbzip_sink sink = {take, restart, NULL, &ours};
    rewind(f);
    int result = unbzip_file(f, 3, 1 << 30, &sink);
    int expected = read_with_libbz2(f, &theirs);
    fclose(f);
    // A capped reading stops at a place of its own; compare what both have.
    if (ours.capped || theirs.capped) {
        size_t n = ours.bytes.size() < theirs.bytes.size() ? ours.bytes.size() : theirs.bytes.size();
        if (memcmp(ours.bytes.data(), theirs.bytes.data(), n) != 0)
            abort();
        return 0;
    }
    if (result != expected || ours.bytes != theirs.bytes)
        abort();
    return 0;
}
