// src/issue/issue.cpp - the issue file and the common data file: unpacking
// the bzip2 issue through SAVE/datazin.<pid>.tmp, the ident, the music module
// (SAVE/tmp.<pid>.xm) and the picture lookup over both datafiles.
#include "issue/issue.h"

#include <allegro/internal/aintern.h>
#include <bzlib.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "issue/datacheck.h"
#include "issue/jpeg.h"
#include "issue/mapload.h"
#include "issue/unbzip.h"
#include "common/allbase.h"
#include "common/filehash.h"
#include "common/ending.h"
#include "common/words.h"

// The temporary files carry the reader's process id: readers started from
// one folder (the installed starter gives every start the same SAVE folder)
// each have their own.
static const char unpacked_issue_fmt[] = "SAVE/datazin.%ld.tmp";
static const char music_file_fmt[] = "SAVE/tmp.%ld.xm";
static const char save_folder_s[] = "SAVE/";
static const char common_prefix_s[] = "DATA/";
static const char bad_issue_s[] = N_("Cannot open the issue: %s.");
static const char save_not_writable_s[] = N_("Cannot write in the SAVE folder: %s.");

void (*unpack_progress)(int percent, long long unpacked);
int (*unpack_wait_ends)(void);
long long unpack_memory_limit = -1;
int issue_loaded_as_unpacked;

// ---- the temporary files' names ----

// `fmt` (one of the names above) for this process, relative to exe_path.
static void temp_relative(char *out, int size, const char *fmt)
{
    snprintf(out, size, fmt, (long)getpid());
}

static void temp_path(char *path, int size, const char *fmt)
{
    char relative[64];
    temp_relative(relative, sizeof relative, fmt);
    make_path(path, size, relative);
}

// The same, its folder made (installed layout) for a file about to be made.
static void temp_path_to_write(char *path, int size, const char *fmt)
{
    char relative[64];
    temp_relative(relative, sizeof relative, fmt);
    make_path_to_write(path, size, relative);
}

// The process id in `name` when it is `fmt` with a plain decimal id, else 0.
static long temp_owner(const char *name, const char *fmt)
{
    const char *mark = strstr(fmt, "%ld");
    size_t head = mark - fmt - (sizeof save_folder_s - 1);
    const char *tail = mark + 3;
    const char *stem = fmt + sizeof save_folder_s - 1;
    if (strncmp(name, stem, head) != 0)
        return 0;
    const char *digits = name + head;
    long pid = 0;
    const char *p = digits;
    for (; *p >= '0' && *p <= '9' && p - digits < 10; p++)
        pid = pid * 10 + (*p - '0');
    if (p == digits || *digits == '0' || strcmp(p, tail) != 0)
        return 0;
    return pid;
}

// Deletes the temporary files in SAVE of readers that have ended without
// deleting them (killed with SIGKILL, a power cut). A file whose process is
// still there, or may be (no right to signal it), belongs to a reader at
// work and is kept.
static void remove_orphaned_temp_files(void)
{
    char folder[PATH_SIZE];
    make_path(folder, sizeof folder, save_folder_s);
    DIR *dir = opendir(folder);
    if (!dir)
        return;
    while (struct dirent *e = readdir(dir)) {
        long pid = temp_owner(e->d_name, unpacked_issue_fmt);
        if (!pid)
            pid = temp_owner(e->d_name, music_file_fmt);
        if (!pid || pid == (long)getpid() || pid > 0x7fffffffL)
            continue;
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH)
            continue;
        char path[PATH_SIZE];
        if (snprintf(path, sizeof path, "%s%s", folder, e->d_name) < (int)sizeof path)
            remove(path);
    }
    closedir(dir);
}

// ---- the temporary file's guard ----

// The unpacked issue's path, built before the file exists.
static char unpacked_path[PATH_SIZE];

// A temporary file as create_own_file makes it, removed by an end at once
// (a signal at start-up, the display gone: common/ending.h) while its name
// stands: made new and guarded in one step, so no ending falls between.
static FILE *create_guarded_file(int slot, const char *path)
{
    int fd = ending_create_guarded_file(slot, path);
    FILE *f = fd >= 0 ? fdopen(fd, "w+b") : NULL;
    if (!f && fd >= 0) {
        close(fd);
        unlink(path);
        ending_guard_file(slot, NULL);
    }
    return f;
}

// Deletes the temporary file; it needs no guard from then on.
static void delete_unpacked_file(void)
{
    // Built again, not taken from unpacked_path: a test may have moved
    // exe_path since the last unpacking.
    char path[PATH_SIZE];
    temp_path(path, sizeof path, unpacked_issue_fmt);
    remove(path);
    ending_guard_file(ENDING_FILE_UNPACKED, NULL);
}

// ---- writing the unpacked bytes ----

// Why the last write of the unpacked bytes failed (an errno value).
static int unpacked_write_errno;

struct unpack_target {
    FILE *out;
    long long written;
    long long memory_limit;  // > 0: `out` is the issue in memory, kept there up to this size
    int too_large, write_failed;
    double started;         // seconds, CLOCK_MONOTONIC
    int shown;              // the last figure handed to unpack_progress
    int in_background;      // progress kept for the main thread, not shown
};

// The unpacking begun by start_unpacking_issue, which runs while the window
// and the sound start, and which unpack_issue waits for.
struct background_unpacking {
    int prepared;           // the temporary file was made (or failed: out NULL)
    int running;            // a thread was started and is not yet joined
    FILE *out;
    // A second descriptor of the file (-1: none), which keeps it once its
    // name is gone, and the path it is loaded by.
    int keep;
    char load_path[PATH_SIZE];
    pthread_t thread;
    int result, error;
    char open_reason[128];
    int open_errno;         // why the temporary file could not be made
    double started;
    // What the unpacking thread last reported, under `lock`.
    int done, percent;
    long long written;
    // The bytes in the file so far, flushed, for the datafile read as they
    // come (growing_datafile); `growing_stopped` once the file is truncated
    // or replaced (that reading then ends), which waits while the main
    // thread is `growing_busy` reading it.
    long long ready;
    int growing_stopped, growing_busy;
    // The object announced to unpack_bytes_arriving (its offset and size in
    // the file), read by another thread until it says it is done
    // (`arriving_reading`); `arriving_taken` once one was taken this time.
    long long arriving_offset, arriving_size, arriving_announced;
    int arriving_reading, arriving_taken;
    pthread_mutex_t lock;
    pthread_cond_t cond;
};
static background_unpacking background = {0, 0, NULL, -1, "", pthread_t(), 0, 0, "", 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER};

// The unpacking thread is about to truncate or replace the file: the
// datafile read as it comes is given up, once the main thread no longer
// reads it.
static void stop_growing_datafile(void)
{
    pthread_mutex_lock(&background.lock);
    background.growing_stopped = 1;
    pthread_cond_broadcast(&background.cond);
    // The reader of an announced object stops at its next wait for bytes.
    while (background.growing_busy || background.arriving_reading)
        pthread_cond_wait(&background.cond, &background.lock);
    pthread_mutex_unlock(&background.lock);
}

int (*unpack_bytes_arriving)(const char *name, const unsigned char *bytes, long size);
int unpack_pictures_asked;
thread_local int pictures_not_loaded;

long unpack_wait_arriving(long need)
{
    pthread_mutex_lock(&background.lock);
    long long want = background.arriving_offset + (need < background.arriving_size ? need : background.arriving_size);
    while (!background.growing_stopped && !background.done && background.ready < want)
        pthread_cond_wait(&background.cond, &background.lock);
    long got = -1;
    if (!background.growing_stopped && background.ready >= want) {
        long long there = background.ready - background.arriving_offset;
        got = (long)(there < background.arriving_size ? there : background.arriving_size);
    }
    pthread_mutex_unlock(&background.lock);
    return got;
}

void unpack_done_arriving(void)
{
    pthread_mutex_lock(&background.lock);
    background.arriving_reading = 0;
    pthread_cond_broadcast(&background.cond);
    pthread_mutex_unlock(&background.lock);
}

// Waits until the reader of the announced object no longer reads it: its
// bytes' mapping is about to go. The wait for bytes answers -1 from here on.
static void wait_for_arriving_reader(void)
{
    pthread_mutex_lock(&background.lock);
    background.growing_stopped = 1;
    pthread_cond_broadcast(&background.cond);
    while (background.arriving_reading)
        pthread_cond_wait(&background.cond, &background.lock);
    pthread_mutex_unlock(&background.lock);
}

// Hands the object whose bytes arrive next to unpack_bytes_arriving, once
// (called with background.lock held, which it lets go meanwhile).
static void announce_arriving(growing_datafile *g)
{
    const char *name;
    const unsigned char *bytes;
    long size;
    long long offset;
    if (!g || !unpack_bytes_arriving || background.arriving_taken || background.growing_stopped ||
        !growing_datafile_arriving(g, background.ready, &name, &bytes, &size, &offset) ||
        offset == background.arriving_announced)
        return;
    background.arriving_announced = offset;
    background.arriving_offset = offset;
    background.arriving_size = size;
    // Reading from the moment it is handed over, until it says it is done.
    background.arriving_reading = 1;
    pthread_mutex_unlock(&background.lock);
    int taken = unpack_bytes_arriving(name, bytes, size);
    pthread_mutex_lock(&background.lock);
    if (taken)
        background.arriving_taken = 1;
    else
        background.arriving_reading = 0;
    pthread_cond_broadcast(&background.cond);
}

static double seconds_now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// The unpacked issue in memory (installed layout): the memfd's stream while
// it is the unpacking's output, the most it may hold (a quarter of the
// memory available at start), and the file it went on in when it grew past
// that (NULL: none).
static FILE *in_memory_out;
static long long in_memory_limit;
static FILE *spilled_out;

// The most bytes the unpacked issue may keep in memory: a quarter of what
// the system reports available (0: unknown, nothing kept in memory).
static long long quarter_of_available_memory(void)
{
    FILE *f = fopen("/proc/meminfo", "r");
    if (!f)
        return 0;
    char line[128];
    long long kb = 0;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "MemAvailable: %lld kB", &kb) == 1)
            break;
    fclose(f);
    return kb > 0 ? kb * 1024 / 4 : 0;
}

// The file at unpacked_path, made new, its name deleted at once where a
// /proc path of a second descriptor can stand for it. Sets background.keep
// and background.load_path; NULL when it cannot be made.
static FILE *open_unpacked_file(void)
{
    temp_path_to_write(unpacked_path, sizeof unpacked_path, unpacked_issue_fmt);
    FILE *f = create_guarded_file(ENDING_FILE_UNPACKED, unpacked_path);
    snprintf(background.load_path, sizeof background.load_path, "%s", unpacked_path);
    background.keep = f ? dup(fileno(f)) : -1;
    if (background.keep < 0)
        return f;
    // The name goes as soon as the file is open: the second descriptor keeps
    // the file, and the loaded issue its mapping, until the process ends, so
    // nothing is left behind even by a crash. Without a /proc path for the
    // descriptor the name stays until read_ident.
    char open_path[64];
    snprintf(open_path, sizeof open_path, "/proc/self/fd/%d", background.keep);
    if (access(open_path, R_OK) == 0 && unlink(unpacked_path) == 0) {
        snprintf(background.load_path, sizeof background.load_path, "%s", open_path);
        ending_guard_file(ENDING_FILE_UNPACKED, NULL);
    }
    return f;
}

// The issue grew past what memory may hold: what is unpacked so far goes
// into the temporary file, which takes the rest. 0 when that fails.
static int spill_to_file(unpack_target *t)
{
    if (t->in_background)
        stop_growing_datafile();
    int old_keep = background.keep;
    FILE *f = open_unpacked_file();
    int ok = f != NULL && fflush(t->out) == 0;
    static char buf[1 << 16];
    for (long long at = 0; ok && at < t->written;) {
        size_t want = t->written - at < (long long)sizeof buf ? (size_t)(t->written - at) : sizeof buf;
        ssize_t n = pread(fileno(t->out), buf, want, (off_t)at);
        ok = n > 0 && fwrite(buf, 1, (size_t)n, f) == (size_t)n;
        at += n > 0 ? n : 0;
    }
    if (!ok) {
        if (f) {
            fclose(f);
            if (background.keep >= 0)
                close(background.keep);
            unlink(unpacked_path);
        }
        background.keep = old_keep;
        return 0;
    }
    if (old_keep >= 0)
        close(old_keep);
    fclose(t->out);
    t->out = spilled_out = f;
    t->memory_limit = 0;
    return 1;
}

// Takes the next unpacked bytes; stops the unpacking at the limit and at the
// first write that fails.
static int write_unpacked(void *ctx, const char *data, size_t size)
{
    unpack_target *t = (unpack_target *)ctx;
    if (t->written + (long long)size > UNPACK_LIMIT) {
        t->too_large = 1;
        return 0;
    }
    if (t->memory_limit > 0 && t->written + (long long)size > t->memory_limit && !spill_to_file(t)) {
        t->write_failed = 1;
        return 0;
    }
    if (fwrite(data, 1, size, t->out) != size) {
        unpacked_write_errno = errno;
        t->write_failed = 1;
        return 0;
    }
    t->written += (long long)size;
    if (t->in_background) {
        // The bytes go to the file now, where the main thread reads the
        // datafile as it comes.
        if (fflush(t->out) != 0) {
            unpacked_write_errno = errno;
            t->write_failed = 1;
            return 0;
        }
        pthread_mutex_lock(&background.lock);
        background.ready = t->written;
        pthread_cond_broadcast(&background.cond);
        pthread_mutex_unlock(&background.lock);
    }
    return 1;
}

static int restart_unpacked(void *ctx)
{
    unpack_target *t = (unpack_target *)ctx;
    if (t->in_background)
        stop_growing_datafile();
    t->written = 0;
    if (fflush(t->out) != 0 || ftruncate(fileno(t->out), 0) != 0 || fseek(t->out, 0, SEEK_SET) != 0) {
        t->write_failed = 1;
        return 0;
    }
    return 1;
}

static void show_unpack_progress(void *ctx, long long done, long long total)
{
    unpack_target *t = (unpack_target *)ctx;
    if (t->in_background) {
        // The screen belongs to the main thread: it shows the figure.
        pthread_mutex_lock(&background.lock);
        background.percent = total > 0 && done >= 0 ? (int)(done * 100 / total) : -1;
        background.written = t->written;
        pthread_mutex_unlock(&background.lock);
        return;
    }
    if (!unpack_progress || seconds_now() - t->started < UNPACK_PROGRESS_AFTER_MS / 1000.0)
        return;
    int percent = total > 0 && done >= 0 ? (int)(done * 100 / total) : -1;
    if (percent > 100)
        percent = 100;
    // Without a size: whole megabytes unpacked.
    int figure = percent >= 0 ? percent : 1000 + (int)(t->written >> 20);
    if (figure == t->shown)
        return;
    t->shown = figure;
    unpack_progress(percent, t->written);
}

void report_bad_issue(const char *reason)
{
    char words[256];
    fprintf(stderr, "Paginor: %s: %s\n", zin_file_name, reason_words(reason, words, sizeof words));
    fflush(stderr);
}

void refuse_issue(const char *reason)
{
    delete_unpacked_file();
    report_bad_issue(reason);
    char words[256], box[320];
    snprintf(box, sizeof box, _(bad_issue_s), reason_words(reason, words, sizeof words));
    FatalErrorAfterReport(box);
}

// What a bzip2 error value left by the unpacking says about the issue file.
static const char *bzip2_reason(int error)
{
    switch (error) {
    case BZ_DATA_ERROR_MAGIC: return N_("not a bzip2 file");
    case BZ_UNEXPECTED_EOF: return N_("cut short");
    case BZ_DATA_ERROR: return N_("damaged bzip2 data");
    case BZ_MEM_ERROR: return N_("out of memory");
    case BZ_IO_ERROR: return N_("read error");
    default: return N_("cannot be unpacked");
    }
}

void reset_issue(void)
{
    if (zin_data)
        unload_mapped_datafile(zin_data);
    if (zin_data_data)
        unload_datafile(zin_data_data);
    zin_data = zin_data_data = data_object = NULL;
    memset(ident_str, 0, sizeof ident_str);
    memset(zin_data_file_name, 0, sizeof zin_data_file_name);
}

static int unpack_to_file_from(FILE *in, FILE *out, int *bz_error, int in_background)
{
    unpack_target target;
    memset(&target, 0, sizeof target);
    target.out = out;
    target.memory_limit = out == in_memory_out ? in_memory_limit : 0;
    target.in_background = in_background;
    target.started = seconds_now();
    target.shown = -2;
    unbzip_sink sink = {write_unpacked, restart_unpacked, show_unpack_progress, &target};
    // A stream that unpacks within the limit is at most about 1% larger.
    struct stat st;
    long long packed = in && fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) ? (long long)st.st_size : -1;
    // Every processor this process may run on, as far as the memory the
    // unpacked issue will take allows.
    int cores = unbzip_cores();
    int error = unbzip_file_scaled(in, unbzip_threads_for(packed, cores), cores,
                                   UNPACK_LIMIT + UNPACK_LIMIT / 64 + (1 << 20), &sink);
    if (bz_error)
        *bz_error = error;
    // The output the bytes went to last: the file, when the issue outgrew
    // memory on the way.
    if (fflush(target.out) != 0) {
        unpacked_write_errno = errno;
        target.write_failed = 1;
    }
    if (target.too_large)
        return UNPACK_TOO_LARGE;
    if (target.write_failed)
        return UNPACK_WRITE_FAILED;
    return error == BZ_STREAM_END ? UNPACKED : UNPACK_BAD_STREAM;
}

int unpack_to_file(FILE *in, FILE *out, int *bz_error)
{
    return unpack_to_file_from(in, out, bz_error, 0);
}

// Makes the unpacking's output (background.out stays NULL when it cannot
// be made): in the installed layout the issue in memory (a memfd) while it
// fits a quarter of the memory available, else the temporary file, guarded.
static void prepare_unpacking(void)
{
    remove_orphaned_temp_files();
    temp_path(unpacked_path, sizeof unpacked_path, unpacked_issue_fmt);
    // A file-size limit makes a write fail instead of ending the program.
    signal(SIGXFSZ, SIG_IGN);
    background.prepared = 1;
    in_memory_out = spilled_out = NULL;
    in_memory_limit = layout != LAYOUT_INSTALLED ? 0
                      : unpack_memory_limit >= 0 ? unpack_memory_limit : quarter_of_available_memory();
    int fd = in_memory_limit > 0 ? memfd_create("paginor-issue", MFD_CLOEXEC) : -1;
    FILE *f = fd >= 0 ? fdopen(fd, "w+b") : NULL;
    if (fd >= 0 && !f)
        close(fd);
    background.keep = f ? dup(fileno(f)) : -1;
    if (background.keep >= 0) {
        snprintf(background.load_path, sizeof background.load_path, "/proc/self/fd/%d", background.keep);
        background.out = in_memory_out = f;
        return;
    }
    if (f)
        fclose(f);
    background.out = open_unpacked_file();
    background.open_errno = background.out ? 0 : errno;
}

FILE *create_own_file(const char *path)
{
    unlink(path);
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    FILE *f = fd >= 0 ? fdopen(fd, "w+b") : NULL;
    if (!f && fd >= 0)
        close(fd);
    return f;
}

// ---- the issue file's hash, from the bytes read ----

// A pipe or FIFO is read through this cookie, which hashes what passes.
struct hashing_input {
    int fd;
    file_hash hash;
    int failed;
};

static ssize_t read_hashing(void *cookie, char *buf, size_t size)
{
    hashing_input *h = (hashing_input *)cookie;
    ssize_t n;
    do
        n = read(h->fd, buf, size);
    while (n < 0 && errno == EINTR);
    if (n > 0)
        file_hash_add(&h->hash, buf, (size_t)n);
    if (n < 0)
        h->failed = 1;
    return n;
}

// The rest of a pipe after the stream (a file's bytes are all in its hash,
// what follows the stream too), up to its end.
static void read_rest(FILE *in)
{
    static char sink[1 << 16];
    while (fread(sink, 1, sizeof sink, in) == sizeof sink)
        ;
}

// Opens the issue file `path` and unpacks it into `out`: a result of
// unpack_to_file, or UNPACK_BAD_STREAM with `open_reason` saying why the
// file is no issue at all.
static int open_and_unpack(const char *path, FILE *out, int *error, char *open_reason, size_t size,
                           int in_background)
{
    FILE *in = fopen(path, "rb");
    struct stat st;
    open_reason[0] = 0;
    *error = 0;
    zin_file_hash_known = 0;
    if (!in && errno == ENOENT)
        snprintf(open_reason, size, "%s", N_("no such file"));
    else if (!in)
        snprintf(open_reason, size, "%s: %s", N_("cannot be opened"), strerror(errno));
    else if (fstat(fileno(in), &st) == 0 && S_ISDIR(st.st_mode))
        snprintf(open_reason, size, "%s", N_("is a folder"));
    else if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        snprintf(open_reason, size, "%s", N_("empty file"));
    // Not a plain file: read through the hashing cookie, whose bytes are
    // the only ones there are.
    if (in && !open_reason[0] && fstat(fileno(in), &st) == 0 && !S_ISREG(st.st_mode)) {
        hashing_input *h = (hashing_input *)malloc(sizeof *h);
        cookie_io_functions_t io = { read_hashing, NULL, NULL, NULL };
        FILE *through = h ? fopencookie(h, "rb", io) : NULL;
        if (through) {
            h->fd = fileno(in);
            h->failed = 0;
            file_hash_begin(&h->hash);
            int result = unpack_to_file_from(through, out, error, in_background);
            read_rest(through);
            if (!h->failed) {
                zin_file_hash = file_hash_end(&h->hash);
                zin_file_hash_known = 1;
            }
            fclose(through);
            fclose(in);
            free(h);
            return result;
        }
        free(h);
    }
    int result = open_reason[0] ? UNPACK_BAD_STREAM : unpack_to_file_from(in, out, error, in_background);
    // The same open file read again from its start: the name may lead
    // elsewhere by now.
    if (in && !open_reason[0])
        zin_file_hash_known = file_hash_of_fd(fileno(in), &zin_file_hash);
    if (in)
        fclose(in);
    return result;
}

static void *unpack_in_background(void *out)
{
    int error = 0;
    int result = open_and_unpack(zin_file_name, (FILE *)out, &error, background.open_reason,
                                 sizeof background.open_reason, 1);
    pthread_mutex_lock(&background.lock);
    background.result = result;
    background.error = error;
    background.done = 1;
    pthread_cond_broadcast(&background.cond);
    pthread_mutex_unlock(&background.lock);
    return NULL;
}

// A reader that ends while the unpacking still runs (a fatal error of the
// screen or the sound) leaves no temporary file.
static void remove_unpacked_at_exit(void)
{
    if (background.running)
        unlink(unpacked_path);
}

void start_unpacking_issue(void)
{
    if (background.prepared)
        return;
    prepare_unpacking();
    if (!background.out)
        return;   // unpack_issue reports it, where the unpacking line stands
    static int exit_guarded;
    if (!exit_guarded)
        exit_guarded = atexit(remove_unpacked_at_exit) == 0;
    pthread_mutex_lock(&background.lock);
    background.done = 0;
    background.ready = 0;
    background.growing_stopped = 0;
    background.arriving_taken = 0;
    background.arriving_announced = 0;
    background.arriving_reading = 0;
    pthread_mutex_unlock(&background.lock);
    background.percent = 0;
    background.written = 0;
    background.started = seconds_now();
    // Without a thread, unpack_issue unpacks in the main thread.
    background.running = pthread_create(&background.thread, NULL, unpack_in_background, background.out) == 0;
}

// The user left while the unpacking waits on its source: the file goes and
// the process ends at once. Neither the thread nor the library's shutdown
// is waited for: both may wait on the stalled source (the display
// connection goes with the process).
[[noreturn]] static void give_up_unpacking(void)
{
    unlink(unpacked_path);
    ending_guard_file(ENDING_FILE_UNPACKED, NULL);
    // Not every stream: the thread holds its issue file's stream's lock
    // while it waits on the source.
    fflush(stdout);
    fflush(stderr);
    _exit(0);
}

// Loads the entries of the datafile `g` whose bytes the unpacking has
// written so far, unless the file is being truncated or replaced; called
// with background.lock held, which it lets go meanwhile.
static void take_growing(growing_datafile *g, long long *taken)
{
    if (!g || background.growing_stopped || background.ready <= *taken || growing_datafile_failed(g))
        return;
    long long ready = background.ready;
    background.growing_busy = 1;
    pthread_mutex_unlock(&background.lock);
    growing_datafile_take(g, ready);
    pthread_mutex_lock(&background.lock);
    background.growing_busy = 0;
    pthread_cond_broadcast(&background.cond);
    *taken = ready;
}

// Waits for the background unpacking, handing its progress to
// unpack_progress as the main thread's own unpacking would, and loading
// the datafile `g` (may be NULL) as its bytes come.
static void wait_for_background(int *result, int *error, char *open_reason, size_t size, growing_datafile *g)
{
    int shown = -2;
    long long taken = 0;
    pthread_mutex_lock(&background.lock);
    while (!background.done) {
        take_growing(g, &taken);
        announce_arriving(g);
        if (background.done)
            break;
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 50 * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec++;
            until.tv_nsec -= 1000000000L;
        }
        // New bytes wake the wait too.
        if (!(g && !background.growing_stopped && background.ready > taken && !growing_datafile_failed(g)))
            pthread_cond_timedwait(&background.cond, &background.lock, &until);
        if (!background.done && unpack_wait_ends) {
            pthread_mutex_unlock(&background.lock);
            if (unpack_wait_ends())
                give_up_unpacking();
            pthread_mutex_lock(&background.lock);
        }
        int percent = background.percent;
        long long written = background.written;
        if (background.done || !unpack_progress ||
            seconds_now() - background.started < UNPACK_PROGRESS_AFTER_MS / 1000.0)
            continue;
        int figure = percent >= 0 ? percent : 1000 + (int)(written >> 20);
        if (figure == shown)
            continue;
        shown = figure;
        // The thread goes on while the figure is drawn.
        pthread_mutex_unlock(&background.lock);
        unpack_progress(percent > 100 ? 100 : percent, written);
        pthread_mutex_lock(&background.lock);
    }
    pthread_mutex_unlock(&background.lock);
    pthread_join(background.thread, NULL);
    background.running = 0;
    *result = background.result;
    *error = background.error;
    snprintf(open_reason, size, "%s", background.open_reason);
}

// Closes `out` and loads what was unpacked into it: the datafile, or NULL
// with the reason in `reason`.
static DATAFILE *load_unpacked_issue(int result, int error, const char *open_reason, FILE *out,
                                     const char *out_path, char *reason, size_t size)
{
    // (NULL: closed already.)
    if (out && fclose(out) != 0 && result != UNPACK_TOO_LARGE)
        result = UNPACK_WRITE_FAILED;

    const char *why = open_reason[0] ? open_reason : NULL;
    if (!why && result == UNPACK_TOO_LARGE)
        why = N_("too large");
    char write_reason[96];
    if (!why && result == UNPACK_WRITE_FAILED) {
        char relative[64];
        temp_relative(relative, sizeof relative, unpacked_issue_fmt);
        snprintf(write_reason, sizeof write_reason, "%s %s: %s", N_("cannot write"), relative,
                 strerror(unpacked_write_errno ? unpacked_write_errno : EIO));
        why = write_reason;
    }
    DATAFILE *d = NULL;
    if (!why) {
        // What a damaged stream gave before the damage is still tried: only
        // when it does not load does the damage become the reason.
        d = load_mapped_datafile(out_path);
        if (!d) {
            why = datafile_check_reason();
            if (error != BZ_STREAM_END && (!why || strcmp(why, "bad datafile") == 0))
                why = bzip2_reason(error);
            if (!why)
                why = N_("bad datafile");
        }
    }
    snprintf(reason, size, "%s", why ? why : "");
    return d;
}

void unpack_issue(void)
{
    if (!background.prepared)
        prepare_unpacking();
    background.prepared = 0;
    FILE *out = background.out;
    background.out = NULL;
    if (!out) {
        int why = background.open_errno;
        delete_unpacked_file();
        char box[256];
        snprintf(box, sizeof box, _(save_not_writable_s), strerror(why));
        FatalError(box);
    }
    int result, error;
    char open_reason[128];
    growing_datafile *g = NULL;
    issue_loaded_as_unpacked = 0;
    if (background.running) {
        // The datafile is loaded as it is unpacked, over the file's path.
        g = growing_datafile_begin(background.load_path);
        wait_for_background(&result, &error, open_reason, sizeof open_reason, g);
    } else
        result = open_and_unpack(zin_file_name, out, &error, open_reason, sizeof open_reason, 0);
    // The issue outgrew memory on the way: it went on in the file.
    if (spilled_out)
        out = spilled_out;
    in_memory_out = spilled_out = NULL;
    char reason[128];
    // Only a whole stream, written whole, gives the datafile read as it
    // came; anything else is loaded as before, with the same reasons.
    int whole = result == UNPACKED && error == BZ_STREAM_END && !open_reason[0] && !background.growing_stopped;
    long long size = background.ready;
    if (g && whole && fflush(out) == 0)
        growing_datafile_take(g, size);
    // An object announced as arriving is read on another thread from the
    // growing load's mapping: unless that load holds the whole datafile, the
    // mapping goes, so the reading ends first.
    if (!(g && whole && growing_datafile_complete(g)))
        wait_for_arriving_reader();
    if (g && whole) {
        if (fclose(out) != 0) {
            result = UNPACK_WRITE_FAILED;
            wait_for_arriving_reader();
        }
        zin_data = growing_datafile_end(g, result == UNPACKED ? size : 0);
        issue_loaded_as_unpacked = zin_data != NULL;
        g = NULL;
        if (!zin_data)
            zin_data = load_unpacked_issue(result, error, open_reason, NULL, background.load_path, reason,
                                           sizeof reason);
    } else {
        growing_datafile_end(g, 0);
        zin_data = load_unpacked_issue(result, error, open_reason, out, background.load_path, reason, sizeof reason);
    }
    // The next unpacking starts them again (start_unpacking_issue): the
    // reader of an announced object may still ask for its bytes.
    if (background.keep >= 0)
        close(background.keep);
    background.keep = -1;
    if (!zin_data)
        refuse_issue(reason);
}

DATAFILE *unpack_and_load_issue(const char *path, FILE *out, const char *out_path, char *reason, size_t size)
{
    int error = 0;
    char open_reason[128];
    int result = open_and_unpack(path, out, &error, open_reason, sizeof open_reason, 0);
    return load_unpacked_issue(result, error, open_reason, out, out_path, reason, size);
}

void parse_ident(const unsigned char *data, long size, char *ident)
{
    memset(ident, 0, IDENT_SIZE);
    int counter = 0, keyword = 0;
    long pos = 0;
    for (long i = 0; i < size && counter < 3; i++) {
        if (size - i >= 5 && memcmp(data + i, "ident", 5) == 0) {
            counter++;
            keyword = 1;
        }
        if (data[i] == '"')
            counter++;
        if (counter == 2 && data[i] != '"') {
            // The write position moves on even while nothing is stored; only
            // the first IDENT_SIZE - 1 characters are kept.
            if (keyword && pos < IDENT_SIZE - 1)
                ident[pos] = (char)data[i];
            pos++;
        }
    }
}

int is_structured_type(int type)
{
    switch (type) {
    case DAT_FILE: case DAT_BITMAP: case DAT_RLE_SPRITE: case DAT_C_SPRITE: case DAT_XC_SPRITE:
    case DAT_FONT: case DAT_PALETTE: case DAT_SAMPLE: case DAT_MIDI: case DAT_JPG:
        return 1;
    }
    return 0;
}

int is_bytes_object(const DATAFILE *obj)
{
    return obj && obj->type != DAT_END && !is_structured_type(obj->type) && obj->size >= 0 &&
           (obj->dat || obj->size == 0);
}

DATAFILE *find_binary_object(DATAFILE *file, const char *name)
{
    DATAFILE *obj = file ? find_datafile_object(file, name) : NULL;
    // A bitmap, a decoded picture or any other loaded structure has a size
    // that counts the file's bytes, not its own: it is never read as bytes.
    return is_bytes_object(obj) ? obj : NULL;
}

void read_ident(void)
{
    memset(ident_str, 0, sizeof ident_str);
    data_object = find_binary_object(zin_data, "zin.cfg");
    if (!data_object && zin_data && find_datafile_object(zin_data, "zin.cfg"))
        refuse_issue(N_("no zin.cfg"));
    if (!data_object) {
        // Not a refusal: the issue opens.
        fprintf(stderr, _("Paginor: %s has no zin.cfg: opened with an empty ident, without common data\n"),
                zin_file_name);
        fflush(stderr);
    } else if (data_object->size > 0)
        parse_ident((const unsigned char *)data_object->dat, data_object->size, ident_str);
    delete_unpacked_file();
}

// True when `ident` names a plain file directly in the DATA folder: no path
// separator, no drive colon, and no "#", which Allegro reads as "object of
// another datafile".
static int ident_names_plain_file(const char *ident)
{
    return strpbrk(ident, "/\\:#") == NULL;
}

void load_common_data(void)
{
    char relative[IDENT_SIZE + 16];
    snprintf(relative, sizeof relative, "%s%s.dat", common_prefix_s, ident_str);
    memset(zin_data_file_name, 0, sizeof zin_data_file_name);
    make_path(zin_data_file_name, sizeof zin_data_file_name, relative);
    zin_data_data = NULL;
    // An empty ident (no "zin.cfg", or none in it) names no common data file.
    if (ident_str[0] && ident_names_plain_file(ident_str))
        zin_data_data = load_checked_datafile(zin_data_file_name);
}

// The music module's memfd while the sound layer has not taken it (-1).
static int music_fd = -1;

void release_music_file(void)
{
    if (music_fd >= 0)
        close(music_fd);
    music_fd = -1;
    // The sound layer has read the module's file and removed it.
    ending_guard_file(ENDING_FILE_MUSIC, NULL);
}

int extract_music(char *path, int size)
{
    data_object = find_binary_object(zin_data, "music.xm");
    if (!data_object || !data_object->dat)
        return 0;
    release_music_file();
    // Installed: the module in memory too, handed over by the path of its
    // descriptor (release_music_file closes it).
    int fd = layout == LAYOUT_INSTALLED ? memfd_create("paginor-music", MFD_CLOEXEC) : -1;
    if (fd >= 0 && snprintf(path, size, "/proc/self/fd/%d", fd) < size) {
        const char *p = (const char *)data_object->dat;
        long left = data_object->size;
        while (left > 0) {
            ssize_t n = write(fd, p, (size_t)left);
            if (n <= 0)
                break;
            p += n;
            left -= n;
        }
        music_fd = fd;
        return 1;
    }
    if (fd >= 0)
        close(fd);
    temp_path_to_write(path, size, music_file_fmt);
    // A file that cannot be written is left for the module loader to
    // report, as any module that does not load.
    FILE *f = create_guarded_file(ENDING_FILE_MUSIC, path);
    if (f) {
        fwrite(data_object->dat, 1, data_object->size, f);
        fclose(f);
    }
    return 1;
}

// The object that a picture name stands for, or NULL.
static const DATAFILE *find_picture_object(const char *name)
{
    unpack_pictures_asked++;
    // A compilation while the issue unpacks has no pictures to look at: the
    // issue is not there yet (and the main thread is about to set it).
    if (pictures_not_loaded)
        return NULL;
    DATAFILE *file = zin_data;
    size_t prefix = sizeof common_prefix_s - 1;
    // The layout and the renderer ask for any name a stream holds.
    if (!is_lookup_name(name))
        return NULL;
    if (strncmp(name, common_prefix_s, prefix) == 0) {
        file = zin_data_data;
        name += prefix;
    }
    return find_picture_entry(file, name);
}

DATAFILE *find_picture_entry(DATAFILE *file, const char *name)
{
    DATAFILE *e = file && is_lookup_name(name) ? find_datafile_object(file, name) : NULL;
    if (!e || e->type != DAT_PALETTE)
        return e;
    // A picture's palette kept under its name: the picture is further on.
    const char *found = get_datafile_property(e, DAT_NAME);
    for (DATAFILE *next = e + 1; next->type != DAT_END; next++)
        if (next->type != DAT_PALETTE && ustricmp(get_datafile_property(next, DAT_NAME), found) == 0)
            return next;
    return e;
}

BITMAP *find_picture(const char *name)
{
    return datafile_picture(find_picture_object(name));
}

int find_picture_size(const char *name, int *w, int *h)
{
    int depth;
    return datafile_picture_size(find_picture_object(name), w, h, &depth);
}
