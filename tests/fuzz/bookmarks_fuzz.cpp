// tests/fuzz/bookmarks_fuzz.cpp - reads arbitrary bytes as the bookmarks
// file: a file taken is written again and reads back to the same places; one
// refused leaves no places.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include "bookmarks/bookmarks.h"

static char dir[] = "/tmp/paginor_marks_fuzzXXXXXX";
static char path[sizeof dir + 32];

// The folder and its file go when the fuzzer ends.
static void remove_folder(void)
{
    unlink(path);
    rmdir(dir);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int made;
    if (!made) {
        if (!mkdtemp(dir))
            abort();
        snprintf(path, sizeof path, "%s/bookmarks.cfg", dir);
        atexit(remove_folder);
        made = 1;
    }
    FILE *f = fopen(path, "wb");
    if (!f || fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);
    // The key of an issue the fuzzer can name: the first issue line's.
    issue_key key;
    memset(&key, 0, sizeof key);
    key.hash = 0x0123456789abcdefull;
    snprintf(key.ident, sizeof key.ident, "x");
    if (!bookmarks_load(path, &key)) {
        if (bookmarks_nr != 0 || last_place_set)
            abort();
        return 0;
    }
    bookmark before[BOOKMARKS_SIZE], last = last_place;
    int n = bookmarks_nr, had_last = last_place_set;
    memcpy(before, bookmarks, sizeof before);
    if (!bookmarks_save(path) || !bookmarks_load(path, &key))
        abort();
    if (bookmarks_nr != n || last_place_set != had_last)
        abort();
    for (int i = 0; i < n; i++)
        if (strcmp(bookmarks[i].article, before[i].article) || bookmarks[i].y != before[i].y)
            abort();
    if (had_last && (strcmp(last.article, last_place.article) || last.y != last_place.y))
        abort();
    return 0;
}
