// src/search/search.cpp - the folded text of every article, read once, and
// the hits of a query in it.
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <allegro.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "search/search.h"
#include "issue/issue.h"
#include "issue/jpeg.h"
#include "text/plain_text.h"

unsigned char search_query[SEARCH_QUERY_SIZE];
int search_query_len;
search_hit search_hits[SEARCH_HITS_SIZE];
int search_hits_nr;
long search_total;

struct article {
    const char *name;
    const unsigned char *markup;
    long markup_len;
    long start, len;       // its text in `text`
};

static article *articles;
static int articles_nr;
static unsigned char *text;        // the articles' folded texts, each where its markup would start

// The shown characters of one article (one for each byte of its folded
// text), kept for the hits listed one after another.
static uint32_t *shown;
static int shown_article = -1;

static int ends_with(const char *name, const char *ext)
{
    size_t n = strlen(name), e = strlen(ext);
    return n > e && ustricmp(name + n - e, ext) == 0;
}

// An article of the issue: an object named as articles are that holds its
// bytes (not one of the objects Allegro or our loaders turn into structures).
static int is_article(const DATAFILE *d)
{
    switch (d->type) {
    case DAT_FILE: case DAT_BITMAP: case DAT_RLE_SPRITE: case DAT_C_SPRITE:
    case DAT_XC_SPRITE: case DAT_FONT: case DAT_SAMPLE: case DAT_MIDI: case DAT_JPG:
        return 0;
    }
    if (!d->dat || d->size <= 0)
        return 0;
    const char *name = get_datafile_property(d, DAT_NAME);
    return name && *name && (ends_with(name, ".htm") || ends_with(name, ".html") || ends_with(name, ".txt"));
}

void search_release(void)
{
    free(articles);
    free(text);
    free(shown);
    articles = NULL;
    text = NULL;
    shown = NULL;
    articles_nr = 0;
    shown_article = -1;
    search_hits_nr = 0;
    search_total = 0;
    search_query_len = 0;
    search_query[0] = 0;
}

enum { READERS_MAX = 8 };

static void count_bytes(void);

// Reads the text of articles from *next on, taking one at a time, until
// none is left; several run side by side on a large issue.
struct reading {
    pthread_mutex_t lock;
    int next;
};

static void *read_articles(void *arg)
{
    reading *r = (reading *)arg;
    for (;;) {
        pthread_mutex_lock(&r->lock);
        int i = r->next++;
        pthread_mutex_unlock(&r->lock);
        if (i >= articles_nr)
            return NULL;
        article *a = &articles[i];
        a->len = plain_text_of_markup(a->markup, a->markup_len, PLAIN_FOLDED, text + a->start);
    }
}

int search_prepare(void)
{
    if (text)
        return 1;
    if (!zin_data)
        return 0;
    int n = 0;
    long total = 0;
    for (const DATAFILE *d = zin_data; d->type != DAT_END; d++) {
        if (!is_article(d))
            continue;
        n++;
        total += d->size;
    }
    articles = (article *)calloc(n ? n : 1, sizeof(article));
    text = (unsigned char *)malloc(total ? total : 1);
    if (!articles || !text) {
        search_release();
        return 0;
    }
    // Each article's text where its markup would start: never longer than
    // the markup, it fits.
    long pos = 0;
    for (const DATAFILE *d = zin_data; d->type != DAT_END; d++) {
        if (!is_article(d))
            continue;
        article *a = &articles[articles_nr++];
        a->name = get_datafile_property(d, DAT_NAME);
        a->markup = (const unsigned char *)d->dat;
        a->markup_len = d->size;
        a->start = pos;
        pos += d->size;
    }
    // A large issue is read on several processors; a small one, or one where
    // no thread can be started, here alone.
    reading r;
    pthread_mutex_init(&r.lock, NULL);
    r.next = 0;
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    int helpers = total < (4L << 20) || cpus < 2 ? 0 : (int)(cpus < READERS_MAX ? cpus : READERS_MAX) - 1;
    pthread_t threads[READERS_MAX];
    int started = 0;
    for (; started < helpers; started++)
        if (pthread_create(&threads[started], NULL, read_articles, &r) != 0)
            break;
    read_articles(&r);
    for (int i = 0; i < started; i++)
        pthread_join(threads[i], NULL);
    pthread_mutex_destroy(&r.lock);
    count_bytes();
    return 1;
}

int search_articles(void)
{
    return articles_nr;
}

const char *search_article_name(int n)
{
    return n >= 0 && n < articles_nr ? articles[n].name : "";
}

// How often each byte stands in a sample of the folded text (taken when
// the text is read); the search tries the query's two rarest bytes first.
static unsigned long byte_counts[256];

static void count_bytes(void)
{
    enum { PER_ARTICLE = 1 << 16, SAMPLE = 8 << 20 };
    memset(byte_counts, 0, sizeof byte_counts);
    long taken = 0;
    for (int a = 0; a < articles_nr && taken < SAMPLE; a++) {
        long n = articles[a].len < PER_ARTICLE ? articles[a].len : PER_ARTICLE;
        const unsigned char *t = text + articles[a].start;
        for (long i = 0; i < n; i++)
            byte_counts[t[i]]++;
        taken += n;
    }
}

static unsigned long commonness(unsigned char c)
{
    return byte_counts[c];
}

// The first place from p on (before end) where the m bytes of q stand, or
// NULL. Sixteen places at a time are tried on the query's first and last
// byte and on byte `mid` (its rarest other one); only those that match all
// three are compared whole.
static const unsigned char *find_bytes(const unsigned char *p, const unsigned char *end, const unsigned char *q, int m,
                                       int mid)
{
    if (end - p < m)
        return NULL;
#if defined(__SSE2__)
    if (m >= 2) {
        const __m128i first = _mm_set1_epi8((char)q[0]), last = _mm_set1_epi8((char)q[m - 1]);
        const __m128i middle = _mm_set1_epi8((char)q[mid]);
        while (end - p >= m - 1 + 16) {
            __m128i a = _mm_loadu_si128((const __m128i *)p);
            __m128i b = _mm_loadu_si128((const __m128i *)(p + m - 1));
            __m128i c = _mm_loadu_si128((const __m128i *)(p + mid));
            __m128i both = _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last));
            unsigned mask = (unsigned)_mm_movemask_epi8(_mm_and_si128(both, _mm_cmpeq_epi8(c, middle)));
            while (mask) {
                int i = __builtin_ctz(mask);
                if (memcmp(p + i, q, (size_t)m) == 0)
                    return p + i;
                mask &= mask - 1;
            }
            p += 16;
        }
    }
#else
    (void)mid;
#endif
    return (const unsigned char *)memmem(p, (size_t)(end - p), q, (size_t)m);
}

long search_issue(const char *query)
{
    search_hits_nr = 0;
    search_total = 0;
    search_query_len = plain_query(query, search_query, SEARCH_QUERY_SIZE);
    if (!search_prepare())
        return -1;
    if (search_query_len == 0)
        return 0;
    // The rarest byte of the query between its first and its last.
    int mid = 0;
    for (int i = 1; i < search_query_len - 1; i++)
        if (mid == 0 || commonness(search_query[i]) < commonness(search_query[mid]))
            mid = i;
    for (int a = 0; a < articles_nr; a++) {
        const unsigned char *start = text + articles[a].start, *end = start + articles[a].len, *p = start;
        int nth = 0;
        while (p < end) {
            const unsigned char *hit = find_bytes(p, end, search_query, search_query_len, mid);
            if (!hit)
                break;
            if (search_hits_nr < SEARCH_HITS_SIZE) {
                search_hit *h = &search_hits[search_hits_nr++];
                h->article = a;
                h->at = hit - start;
                h->nth = nth;
            }
            nth++;
            search_total++;
            p = hit + search_query_len;
        }
    }
    return search_total;
}

// Appends shown character c as UTF-8 (a line end as a space).
static void put_shown(std::string *out, uint32_t c)
{
    char b[4];
    if (c == '\n')
        c = ' ';
    out->append(b, (size_t)plain_utf8(c, b));
}

// Appends shown[from, to) to dst, with "..." in front when `cut_front` and
// behind when `cut_back`.
static void copy_line(std::string *dst, long from, long to, int cut_front, int cut_back)
{
    if (cut_front)
        *dst += "...";
    for (long k = from; k < to; k++)
        put_shown(dst, shown[k]);
    if (cut_back)
        *dst += "...";
}

void search_describe(int h, int first_chars, int context_chars, std::string *first, std::string *context, int *at_out)
{
    first->clear();
    context->clear();
    *at_out = 0;
    if (h < 0 || h >= search_hits_nr || !text || first_chars < 4 || context_chars < 4)
        return;
    const search_hit *hit = &search_hits[h];
    const article *a = &articles[hit->article];
    if (shown_article != hit->article) {
        free(shown);
        shown = (uint32_t *)malloc(((size_t)a->markup_len + 1) * sizeof *shown);
        shown_article = shown ? hit->article : -1;
        if (!shown)
            return;
        plain_codes_of_markup(a->markup, a->markup_len, shown);
    }
    long len = a->len;
    long end = 0;
    while (end < len && shown[end] != '\n')
        end++;
    if (end > first_chars)
        copy_line(first, 0, first_chars - 3, 0, 1);
    else
        copy_line(first, 0, end, 0, 0);

    long from = hit->at, to = hit->at + search_query_len;
    long ls = from, le = to;
    while (ls > 0 && shown[ls - 1] != '\n')
        ls--;
    while (le < len && shown[le] != '\n')
        le++;
    // A line longer than the room: a window round the hit, the hit a third
    // of the way in, with room for the "..." on each side.
    long room = context_chars - 6;
    long s = ls, e = le;
    if (e - s > context_chars) {
        s = from - room / 3;
        if (s < ls)
            s = ls;
        e = s + room;
        if (e > le) {
            e = le;
            s = e - room > ls ? e - room : ls;
        }
    }
    copy_line(context, s, e, s > ls, e < le);
    *at_out = (s > ls ? 3 : 0) + (int)(from - s);
}

void search_first_line(const char *name, char *out, int size)
{
    enum { PREFIX = 16384 };
    out[0] = 0;
    if (!zin_data || size < 4)
        return;
    DATAFILE *d = NULL;
    for (DATAFILE *o = zin_data; o->type != DAT_END; o++) {
        const char *n = get_datafile_property(o, DAT_NAME);
        if (n && ustricmp(n, name) == 0 && is_article(o)) {
            d = o;
            break;
        }
    }
    if (!d)
        return;
    // The first line stands in the first bytes of the markup.
    long len = d->size < PREFIX ? d->size : PREFIX;
    static uint32_t line[PREFIX];
    long n = plain_codes_of_markup((const unsigned char *)d->dat, len, line);
    long end = 0;
    while (end < n && line[end] != '\n')
        end++;
    // As much as fits, cut between characters, with "..." when cut.
    int k = 0;
    long i = 0;
    for (; i < end; i++) {
        char b[4];
        int bytes = plain_utf8(line[i], b);
        if (k + bytes > size - 1)
            break;
        memcpy(out + k, b, (size_t)bytes);
        k += bytes;
    }
    if (i < end) {
        if (k > size - 4) {
            k = size - 4;
            while (k > 0 && ((unsigned char)out[k] & 0xC0) == 0x80)
                k--;
        }
        memcpy(out + k, "...", 3);
        k += 3;
    }
    out[k] = 0;
}
