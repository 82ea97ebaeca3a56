// Fuzz target: bytes as a bzip2 stream through the block decoder alone
// (its walk in 1 to 8 pieces at once) and through libbz2: when ours takes the
// stream, libbz2 must take it too and give the same bytes, or the process
// aborts; the sanitizers watch every read and write of ours.
#include <stdint.h>
#include <stdlib.h>
#include <vector>
#include "../issue/bzblock_stream.h"

// Output beyond this stops both decodings (bombs only slow the search).
static const size_t fuzz_output_cap = 8 << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    std::vector<unsigned char> bytes(data, data + size);
    stream_result ours = decode_with_bzblock(bytes, 1 + (int)(size % BZBLOCK_CHAINS), fuzz_output_cap);
    if (!ours.ok || ours.capped)
        return 0;
    stream_result theirs = decode_with_libbz2(bytes, fuzz_output_cap);
    if (!theirs.ok || theirs.bytes != ours.bytes)
        abort();
    return 0;
}
