// src/shell/first_article.cpp - the first article compiled while the issue
// unpacks.
//
// The issue announces the objects whose bytes begin to arrive
// (unpack_bytes_arriving); the one named for the first page is compiled on
// a thread of its own, which waits for each piece of its markup as the
// unpacking writes it (markup_arriving). The thread holds the text kit (the
// fonts' measuring) while it compiles and lets it go while it waits; the
// main thread takes it to draw its progress lines. The result is used only
// when it is what compile_text would make from the loaded issue: the same
// object, no picture asked for (the pictures are not loaded yet), the
// compilation not stopped; otherwise the article is compiled as ever.
#include "shell/first_article.h"

#include <pthread.h>
#include <stdio.h>
#include <strings.h>

#include "issue/issue.h"
#include "text/compiler.h"
#include "text/stream.h"

static pthread_mutex_t text_kit = PTHREAD_MUTEX_INITIALIZER;
static char wanted[256];
static int (*prepare_text)(void);
static pthread_t thread;
static int running;
// What the thread compiles and how it went (read after the join).
static const unsigned char *markup;
static long markup_size;
static int compiled, pictures_before;
// The thread runs detached (a refused issue ends the process without
// waiting for it): `finished` says it has compiled.
static pthread_mutex_t finish_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t finish_cond = PTHREAD_COND_INITIALIZER;
static int finished;

void first_article_lock_text(void)
{
    pthread_mutex_lock(&text_kit);
}

void first_article_unlock_text(void)
{
    pthread_mutex_unlock(&text_kit);
}

// The markup's bytes as they arrive, the text kit let go while waiting.
static long wait_for_bytes(long need)
{
    pthread_mutex_unlock(&text_kit);
    long got = unpack_wait_arriving(need);
    pthread_mutex_lock(&text_kit);
    return got;
}

static void *compile_arriving(void *arg)
{
    (void)arg;
    pictures_not_loaded = 1;
    pthread_mutex_lock(&text_kit);
    compiled = compile_markup(wanted, markup, markup_size);
    pthread_mutex_unlock(&text_kit);
    pthread_mutex_lock(&finish_lock);
    finished = 1;
    pthread_cond_broadcast(&finish_cond);
    pthread_mutex_unlock(&finish_lock);
    // The last thing it does: from here its bytes may go.
    unpack_done_arriving();
    return NULL;
}

// The announcement: the article wanted, binary data on its way.
static int take_arriving(const char *name, const unsigned char *bytes, long size)
{
    // Names are found as find_datafile_object finds them: ASCII letters in
    // either case.
    // A short article compiles in a moment after the unpacking: only a long
    // one is worth the fonts' memory beside the unpacking's.
    if (running || strcasecmp(name, wanted) != 0 || size < FIRST_ARTICLE_EARLY_BYTES || !prepare_text || !prepare_text())
        return 0;
    markup = bytes;
    markup_size = size;
    compiled = 0;
    pictures_before = unpack_pictures_asked;
    markup_arriving = wait_for_bytes;
    finished = 0;
    pthread_attr_t attr;
    running = pthread_attr_init(&attr) == 0;
    if (running) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        running = pthread_create(&thread, &attr, compile_arriving, NULL) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!running)
        markup_arriving = NULL;
    return running;
}

void first_article_expect(const char *name, int (*prepare)(void))
{
    snprintf(wanted, sizeof wanted, "%s", name);
    prepare_text = prepare;
    running = 0;
    unpack_bytes_arriving = wanted[0] ? take_arriving : NULL;
}

int first_article_take(const char *name)
{
    unpack_bytes_arriving = NULL;
    if (!running)
        return 0;
    pthread_mutex_lock(&finish_lock);
    while (!finished)
        pthread_cond_wait(&finish_cond, &finish_lock);
    pthread_mutex_unlock(&finish_lock);
    running = 0;
    markup_arriving = NULL;
    DATAFILE *article = zin_data && is_lookup_name(name) ? find_datafile_object(zin_data, name) : NULL;
    int same = compiled && unpack_pictures_asked == pictures_before && strcasecmp(name, wanted) == 0 &&
               is_bytes_object(article) && (const unsigned char *)article->dat == markup && article->size == markup_size;
    if (!same)
        release_compiled_text();
    return same;
}
