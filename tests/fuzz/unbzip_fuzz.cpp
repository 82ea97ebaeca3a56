// Fuzz target: bytes as an issue file, through the block-parallel bzip2
// decoder, checked against libbz2's own serial reading of the same file:
// the same bytes and the same result, or the process aborts.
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

static int read_with_libbz2(FILE *f, fuzz_output *o)
{
    rewind(f);
    int error = BZ_OK;
    BZFILE *bz = BZ2_bzReadOpen(&error, f, 0, 0, NULL, 0);
    error = BZ_OK;
    static char buf[UNBZIP_CHUNK];
    while (error == BZ_OK) {
        int n = BZ2_bzRead(&error, bz, buf, UNBZIP_CHUNK);
        if (n > 0 && !take(o, buf, (size_t)n)) {
            error = UNBZIP_STOPPED;
            break;
        }
    }
    int ignored;
    BZ2_bzReadClose(&ignored, bz);
    return error;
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
