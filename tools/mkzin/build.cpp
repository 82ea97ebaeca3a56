// tools/mkzin/build.cpp - mkzin build and common: a folder into a datafile,
// every size counted against the reader's limits before anything is
// written, the output never one of the files read, and the issue checked the
// way the reader reads it before it gets its name.
#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <bzlib.h>
#include <allegro.h>
#include "article_bytes.h"
#include "datafile.h"
#include "guard.h"
#include "issue/datacheck.h"
#include "issue/issue.h"
#include "issue/jpeg.h"
#include "mkzin.h"
#include "common/words.h"
#include "issue/mapload.h"
// The reader's own test of a name it may look up (src/text/lookup_name.cpp).
int is_lookup_name(const char *name);
#include "../zincheck/zincheck.h"

// The most a common data file may hold: the datafile format's sizes are
// signed 32-bit numbers.
static const long long COMMON_LIMIT = 0x7fffffffll;

enum { KIND_SKIP, KIND_DATA, KIND_ARTICLE, KIND_PICTURE };

static int ends_with(const std::string &name, const char *ext)
{
    size_t dot = name.rfind('.');
    return dot != std::string::npos && !strcasecmp(name.c_str() + dot + 1, ext);
}

// What a file of the folder becomes, by its name as the reader matches names.
static int kind_of(const std::string &name)
{
    if (!strcasecmp(name.c_str(), "zin.cfg") || !strcasecmp(name.c_str(), "music.xm"))
        return KIND_DATA;
    for (const char *e : { "htm", "html", "txt" })
        if (ends_with(name, e))
            return KIND_ARTICLE;
    for (const char *e : { "bmp", "pcx", "tga", "jpg", "jpeg", "png", "gif", "webp", "tif", "tiff" })
        if (ends_with(name, e))
            return KIND_PICTURE;
    return KIND_SKIP;
}

static int read_whole(const std::string &path, long long size, std::string *bytes)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    bytes->resize((size_t)size);
    size_t got = size ? fread(&(*bytes)[0], 1, (size_t)size, f) : 0;
    int extra = fgetc(f) != EOF;
    fclose(f);
    return got == (size_t)size && !extra;
}

static int write_whole_beside(const std::string &path, const std::string &bytes)
{
    char tmp[PATH_MAX];
    int slot;
    int fd = temp_beside(path.c_str(), tmp, sizeof tmp, &slot);
    if (fd < 0)
        return 0;
    int ok = write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(tmp);
        guard_drop(slot);
        return 0;
    }
    return commit_temp(slot, tmp, path.c_str());
}

// -i: the ident line of zin.cfg set to IDENT, the author's other lines kept.
static int set_ident(const std::string &folder, const char *ident)
{
    if (strpbrk(ident, "/\\:\"# \t\n") || !ident[0]) {
        error_at("", 0, _("an ident names the file DATA/IDENT.dat: no blanks, quotes, #, / \\ or :"));
        return 0;
    }
    if (strlen(ident) > IDENT_SIZE - 1) {
        error_at("", 0, _("an ident has at most %d characters"), IDENT_SIZE - 1);
        return 0;
    }
    std::string cfg = folder + "/zin.cfg", old, line = std::string("ident = \"") + ident + "\"";
    struct stat st;
    if (stat(cfg.c_str(), &st) == 0 && (st.st_size > (1 << 20) || !read_whole(cfg, st.st_size, &old))) {
        error_at(cfg, 0, _("cannot be read"));
        return 0;
    }
    std::string out;
    int replaced = 0;
    size_t at = 0;
    while (at < old.size()) {
        size_t end = old.find('\n', at);
        std::string l = old.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? old.size() : end + 1;
        size_t k = l.find_first_not_of(" \t");
        if (!replaced && k != std::string::npos && !strncasecmp(l.c_str() + k, "ident", 5) &&
            l.find('=', k + 5) != std::string::npos && l.find_first_not_of(" \t", k + 5) == l.find('=', k + 5)) {
            out += line + (l.size() && l.back() == '\r' ? "\r" : "") + "\n";
            replaced = 1;
        } else
            out += l + (end == std::string::npos ? "" : "\n");
    }
    if (!replaced)
        out = line + "\n" + out;
    if (!write_whole_beside(cfg, out)) {
        error_at(cfg, 0, _("cannot write: %s"), strerror(errno));
        return 0;
    }
    note_at(cfg, 0, _("ident set to %s"), ident);
    return 1;
}

struct folder_file {
    std::string name;
    long long size;
    int kind;
    file_id id;
};

// The folder's files, sorted by name (bytes); names the reader cannot look
// up or markup cannot name are errors; other files are skipped with a note.
static std::vector<folder_file> scan_folder(const std::string &folder)
{
    std::vector<folder_file> files;
    DIR *d = opendir(folder.c_str());
    struct dirent *e;
    while (d && (e = readdir(d)) != NULL) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = folder + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode) && name[0] != '.')
            note_at(path, 0, _("a folder: the files in it are not in the issue"));
        if (!S_ISREG(st.st_mode))
            continue;
        folder_file f = { name, (long long)st.st_size, kind_of(name), { st.st_dev, st.st_ino } };
        if (f.kind == KIND_SKIP) {
            if (name.compare(0, 1, ".") != 0)
                note_at(path, 0, _("skipped (not an article, picture, zin.cfg or music.xm)"));
            continue;
        }
        if (name.find('\n') != std::string::npos) {
            error_at(path, 0, _("a file name with a line break"));
            continue;
        }
        if (name.find('#') != std::string::npos) {
            error_at(path, 0, _("a name with \"#\": the reader takes it for an object inside another datafile "
                              "and never finds it (rename the file)"));
            continue;
        }
        if (name.find('=') != std::string::npos) {
            error_at(path, 0, _("a name with \"=\": markup reads \"=\" as the end of a name (rename the file)"));
            continue;
        }
        if (!is_lookup_name(name.c_str())) {
            error_at(path, 0, _("a name that is no UTF-8 text: the reader cannot look it up (rename the file)"));
            continue;
        }
        files.push_back(f);
    }
    if (d)
        closedir(d);
    std::sort(files.begin(), files.end(), [](const folder_file &a, const folder_file &b) { return a.name < b.name; });
    return files;
}

// The output is none of the files the build reads, is no folder or device,
// and does not lie in the folder under a name the next build would read.
static int output_is_safe(const std::string &out, const std::string &folder, const std::vector<folder_file> &files,
                          const char *order)
{
    struct stat st;
    file_id out_id, dir_id, folder_id;
    if (stat(out.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error_at(out, 0, _("is not a plain file: the output would replace it"));
        return 0;
    }
    if (id_of(out, &out_id)) {
        for (const folder_file &f : files)
            if (same_file(f.id, out_id)) {
                error_at(out, 0, _("is %s/%s, which the build reads: the output never goes over an input"),
                         folder.c_str(), f.name.c_str());
                return 0;
            }
        file_id order_id;
        if (order && id_of(order, &order_id) && same_file(order_id, out_id)) {
            error_at(out, 0, _("is the order list %s, which the build reads"), order);
            return 0;
        }
    }
    if (id_of(folder_of(out), &dir_id) && id_of(folder, &folder_id) && same_file(dir_id, folder_id) &&
        kind_of(base_of(out)) != KIND_SKIP) {
        error_at(out, 0, _("lies in the folder it is built from, where a build reads it as an object: write it "
                         "elsewhere or give it a name no object has (.zin, .dat)"));
        return 0;
    }
    return 1;
}

// The object order: the names of -l first (matched as the reader matches
// names), the rest in name order.
static int apply_order(const char *order, const std::string &folder, std::vector<folder_file> *files)
{
    if (!order)
        return 1;
    FILE *f = fopen(order, "r");
    if (!f) {
        error_at(order, 0, _("no order list: %s"), strerror(errno));
        return 0;
    }
    std::vector<folder_file> ordered;
    char line[PATH_MAX];
    int n = 0, ok = 1;
    while (fgets(line, sizeof line, f)) {
        n++;
        line[strcspn(line, "\r\n")] = 0;
        if (!line[0])
            continue;
        auto it = std::find_if(files->begin(), files->end(),
                               [&](const folder_file &x) { return !strcasecmp(x.name.c_str(), line); });
        auto done = std::find_if(ordered.begin(), ordered.end(),
                                 [&](const folder_file &x) { return !strcasecmp(x.name.c_str(), line); });
        if (done != ordered.end())
            continue;
        if (it == files->end()) {
            error_at(order, n, _("names %s, which is not an object of %s"), line, folder.c_str());
            ok = 0;
            continue;
        }
        ordered.push_back(*it);
        files->erase(it);
    }
    fclose(f);
    ordered.insert(ordered.end(), files->begin(), files->end());
    *files = ordered;
    return ok;
}

// The picture step over the folder into `stage`; its report is written as
// "mkzin: FOLDER/NAME: ...". Fills `type` and `file` of each picture from
// the step's manifest; a picture it could not make fit is an error.
static int stage_pictures(const std::string &folder, const std::string &stage, const build_options &o,
                          std::vector<zin_object> *pictures)
{
    mkdir(stage.c_str(), 0700);
    std::string log = stage + "/report";
    std::vector<std::string> args = { "zinpic" };
    if (o.keep)
        args.push_back("-k");
    if (o.width)
        args.push_back("-w"), args.push_back(std::to_string(o.width));
    if (o.picture_cache)
        args.push_back("-C"), args.push_back(o.picture_cache);
    args.push_back(folder);
    args.push_back(stage);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(NULL);
    fflush(stdout);
    int saved = dup(1);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0)
        dup2(fd, 1);
    optind = 1;
    int rc = zinpic_main((int)argv.size() - 1, argv.data());
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    if (fd >= 0)
        close(fd);
    if (FILE *f = fopen(log.c_str(), "r")) {
        char line[8192];
        while (fgets(line, sizeof line, f)) {
            line[strcspn(line, "\n")] = 0;
            int bad = strstr(line, "left out") || strstr(line, "cannot");
            if (bad)
                error_at("", 0, "%s/%s", folder.c_str(), line);
            else
                note_at("", 0, "%s/%s", folder.c_str(), line);
        }
        fclose(f);
    }
    if (FILE *m = fopen((stage + "/manifest").c_str(), "r")) {
        char line[3 * PATH_MAX];
        while (fgets(line, sizeof line, m)) {
            line[strcspn(line, "\n")] = 0;
            char *t1 = strchr(line, '\t'), *t2 = t1 ? strchr(t1 + 1, '\t') : NULL;
            if (!t2)
                continue;
            *t1 = *t2 = 0;
            zin_object p = {};
            p.type = !strcmp(line, "BMP") ? DAT_BITMAP : DAT_JPG;
            p.name = t1 + 1;
            p.file = t2 + 1;
            p.source = folder + "/" + p.name;
            pictures->push_back(p);
        }
        fclose(m);
    }
    return rc == 0;
}

// Packs the datafile `dat` into the open descriptor `fd` as one bzip2 stream.
static int bzip2_into(const std::string &dat, int fd)
{
    FILE *in = fopen(dat.c_str(), "rb");
    FILE *out = fdopen(dup(fd), "wb");
    if (!in || !out) {
        if (in)
            fclose(in);
        if (out)
            fclose(out);
        return 0;
    }
    int err;
    BZFILE *bz = BZ2_bzWriteOpen(&err, out, 9, 0, 30);
    static char buf[1 << 16];
    size_t n;
    while (err == BZ_OK && (n = fread(buf, 1, sizeof buf, in)) > 0)
        BZ2_bzWrite(&err, bz, buf, (int)n);
    int ok = err == BZ_OK && !ferror(in);
    BZ2_bzWriteClose(&err, bz, 0, NULL, NULL);
    ok = ok && err == BZ_OK;
    fclose(in);
    ok = fflush(out) == 0 && fsync(fileno(out)) == 0 && ok;
    ok = fclose(out) == 0 && ok;
    return ok;
}

static int copy_into(const std::string &dat, int fd)
{
    FILE *in = fopen(dat.c_str(), "rb");
    if (!in)
        return 0;
    static char buf[1 << 16];
    size_t n;
    int ok = 1;
    while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0)
        ok = write(fd, buf, n) == (ssize_t)n;
    fclose(in);
    return ok && fsync(fd) == 0;
}

// A common data file read back through the reader's check and loader: each
// picture must load and decode whole.
static void check_common(const std::string &path, const std::string &folder)
{
    set_color_depth(32);
    set_color_conversion(COLORCONV_TOTAL);
    register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
    DATAFILE *d = load_checked_datafile(path.c_str());
    if (!d) {
        const char *why = datafile_check_reason();
        error_at(folder, 0, _("the reader refuses the data file built from it (%s)"), why ? why : "does not load");
        return;
    }
    for (DATAFILE *o = d; o->type != DAT_END; o++) {
        const char *n = get_datafile_property(o, DAT_NAME);
        if (o->type == DAT_JPG && (is_refused_picture(o->dat) || !datafile_jpeg_whole(o)))
            error_at(folder + "/" + n, 0, _("a JPEG the reader cannot decode whole (cut short or damaged)"));
    }
    unload_datafile(d);
}

// The objects of the folder's files: binary data and articles read and
// counted, pictures from the picture step. Sizes are checked against
// `limit` from the files' sizes, before anything is read.
static std::vector<zin_object> collect_objects(const std::string &folder, const std::vector<folder_file> &files,
                                               const std::vector<zin_object> &pictures, long long limit)
{
    std::vector<zin_object> objects;
    long long held = 0;
    for (const folder_file &f : files) {
        std::string path = folder + "/" + f.name;
        if (f.kind == KIND_PICTURE) {
            auto it = std::find_if(pictures.begin(), pictures.end(),
                                   [&](const zin_object &p) { return p.name == f.name; });
            if (it != pictures.end())
                objects.push_back(*it);
            continue;
        }
        // Too large alone (reported before), or past what the issue may
        // hold with the objects read so far: not read at all.
        if (f.size > limit)
            continue;
        if (held + f.size > limit) {
            error_at(path, 0, _("with the objects before it, more than the %lld bytes the reader takes: left out unread"),
                     limit);
            continue;
        }
        held += f.size;
        zin_object o = {};
        o.name = f.name;
        o.file = path;
        o.source = path;
        o.type = DAT_DATA;
        o.in_memory = 1;
        std::string raw;
        if (!read_whole(path, f.size, &raw)) {
            error_at(path, 0, _("cannot be read whole (it changed while it was read?)"));
            continue;
        }
        // Articles are prepared below, once the issue's code page is known.
        o.bytes.swap(raw);
        o.is_article = f.kind == KIND_ARTICLE;
        objects.push_back(o);
    }
    // The issue's code page from its articles, the index first.
    std::vector<std::string> articles;
    for (const zin_object &x : objects)
        if (x.is_article)
            articles.insert(strcasecmp(x.name.c_str(), "index.htm") ? articles.end() : articles.begin(), x.bytes);
    int codepage = article_issue_codepage(articles);
    for (size_t i = 0; i < objects.size();) {
        zin_object &x = objects[i];
        std::string why, prepared;
        int changes = 0;
        if (x.is_article) {
            if (!prepare_article_bytes(x.source, x.bytes, codepage, &prepared, &why, &changes)) {
                error_at(x.source, 0, "%s", why.c_str());
                objects.erase(objects.begin() + (long)i);
                continue;
            }
            x.bytes.swap(prepared);
        }
        i++;
    }
    return objects;
}

static int build_folder_here(const char *folder_arg, const char *out_arg, int packed, const build_options &o);

// Set when the output was renamed into place (--keep-going writes it in
// spite of errors, and the exit still says there were some).
static int output_written;

int build_folder(const char *folder_arg, const char *out_arg, int packed, const build_options &o)
{
    int errors_before = error_count;
    output_written = 0;
    int rc = build_folder_here(folder_arg, out_arg, packed, o);
    if (rc && !o.check_listing && !output_written) {
        int n = error_count - errors_before;
        fflush(stdout);
        if (n)
            fprintf(stderr, ngettext("mkzin: %s not written: %d error (above)\n", "mkzin: %s not written: %d errors (above)\n",
                                     (unsigned long)n), out_arg, n);
        else
            fprintf(stderr, _("mkzin: %s not written: %d errors\n"), out_arg, n);
    }
    return rc;
}

static int build_folder_here(const char *folder_arg, const char *out_arg, int packed, const build_options &o)
{
    std::string folder = folder_arg, out = out_arg;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!require_folder(folder))
        return 1;
    const char *work = work_folder();
    if (!work)
        return 1;
    if (o.ident && !set_ident(folder, o.ident))
        return 1;
    if (packed && !o.force) {
        if (access((folder + "/zin.cfg").c_str(), F_OK) != 0) {
            error_at(folder, 0, _("has no zin.cfg: add one holding ident = \"name\" (or build with -i name)"));
            return 1;
        }
        if (access((folder + "/index.htm").c_str(), F_OK) != 0) {
            error_at(folder, 0, _("has no index.htm: add the article the reader opens first (mkzin import makes one "
                                "from web pages)"));
            return 1;
        }
    }
    long long limit = packed ? UNPACK_LIMIT : COMMON_LIMIT;
    int errors_before = error_count;
    std::vector<folder_file> files = scan_folder(folder);
    // A name the reader cannot find is renamed in a moment: never built over.
    if (error_count > errors_before)
        return 1;
    if (!output_is_safe(out, folder, files, o.order))
        return 1;
    if (!apply_order(o.order, folder, &files))
        return 1;
    if (files.empty()) {
        error_at(folder, 0, _("no objects in the folder"));
        return 1;
    }
    for (const folder_file &f : files)
        if (f.kind != KIND_PICTURE && f.size > limit)
            error_at(folder + "/" + f.name, 0, _("%lld bytes, more than the %lld the reader takes in %s"), f.size, limit,
                     packed ? "an issue" : "a data file");
    if (error_count > errors_before && !o.keep_going)
        return 1;
    std::vector<zin_object> pictures;
    stage_pictures(folder, std::string(work) + "/stage", o, &pictures);
    std::vector<zin_object> objects = collect_objects(folder, files, pictures, limit);
    long long total = DATAFILE_HEADER_BYTES;
    for (size_t i = 0; i < objects.size();) {
        std::string why;
        zin_object &x = objects[i];
        int ok = measure_object(&x, o.bpp, &why);
        if (!ok)
            error_at(x.source, 0, "%s", why.c_str());
        else if (x.type == DAT_BITMAP && (long long)x.w * x.h > CHECK_MAX_PIXELS) {
            error_at(x.source, 0, _("a bitmap of %dx%d pixels, more than the reader's %d"), x.w, x.h, CHECK_MAX_PIXELS);
            ok = 0;
        } else if (x.size > limit) {
            error_at(x.source, 0, _("%lld bytes as stored, more than the %lld the reader takes"), x.size, limit);
            ok = 0;
        }
        if (!ok) {
            objects.erase(objects.begin() + (long)i);
            continue;
        }
        total += object_overhead(x.name) + x.size;
        i++;
    }
    if (total > limit) {
        error_at(out, 0, _("would unpack to %lld bytes, more than the %lld the reader takes in %s"), total, limit,
                 packed ? "an issue" : "a data file");
        return 1;
    }
    if (error_count > errors_before && !o.keep_going)
        return 1;
    if (objects.empty()) {
        error_at(folder, 0, _("no object can be stored"));
        return 1;
    }
    std::string dat = std::string(work) + "/built.dat", why;
    if (!write_datafile(dat.c_str(), objects, o.compression, o.bpp, &why)) {
        error_at(folder, 0, "%s", why.c_str());
        return 1;
    }
    if (!check_datafile(dat.c_str())) {
        const char *r = datafile_check_reason();
        error_at(folder, 0, _("the datafile built from it is refused by the reader's check (%s)"), r ? r : "bad datafile");
        return 1;
    }
    char tmp[PATH_MAX];
    int slot;
    int fd = temp_beside(out.c_str(), tmp, sizeof tmp, &slot);
    if (fd < 0) {
        error_at(out, 0, _("cannot write: %s"), strerror(errno));
        return 1;
    }
    int written = packed ? bzip2_into(dat, fd) : copy_into(dat, fd);
    written = close(fd) == 0 && written;
    unlink(dat.c_str());
    if (!written) {
        error_at(out, 0, _("cannot write: %s"), errno ? strerror(errno) : "a full disk?");
        unlink(tmp);
        guard_drop(slot);
        return 1;
    }
    check_result r = {};
    if (packed && !o.check_listing) {
        check_options co = {};
        co.folder = folder.c_str();
        co.shown = out.c_str();
        co.work = work;
        co.quiet = quiet;
        co.common_optional = 1;
        co.pieces_optional = o.force;
        check_issue(tmp, &co, &r);
        error_count += r.errors;
        note_count += r.notes;
    } else if (!packed)
        check_common(tmp, folder);
    if (error_count > errors_before && !o.keep_going) {
        unlink(tmp);
        guard_drop(slot);
        return 1;
    }
    if (!commit_temp(slot, tmp, out.c_str())) {
        error_at(out, 0, _("cannot write: %s"), strerror(errno));
        return 1;
    }
    output_written = 1;
    if (!quiet) {
        char error_words[64], note_words[64];
        snprintf(error_words, sizeof error_words, ngettext("%d error", "%d errors", (unsigned long)error_count),
                 error_count);
        snprintf(note_words, sizeof note_words, ngettext("%d note", "%d notes", (unsigned long)note_count), note_count);
        fprintf(stderr, _("mkzin: %s: %zu objects written (%s, %s)\n"), out.c_str(), objects.size(), error_words,
                note_words);
    }
    // --keep-going writes the output in spite of errors, but they are still
    // errors: the exit says so, as make -k does.
    return error_count > errors_before ? 1 : 0;
}

static const char check_help[] = N_(
    "Usage: mkzin check [-C COMMON] ISSUE\n"
    "Checks an issue (.zin, or a folder built first) the way the reader reads it:\n"
    "lists its articles, pictures and links on standard output, then each error\n"
    "and note on standard error as \"mkzin: FILE:LINE: ...\", each kind with its\n"
    "count and first places, and a summary line. Exits 1 on errors.\n"
    "  -C, --common FILE|FOLDER  the common data file (default: DATA/<ident>.dat\n"
    "                            beside the issue)\n"
    "  -q, --quiet               errors only\n"
    "  -h, --help                this text\n");

int check_main(int argc, char **argv)
{
    static const option longs[] = {
        { "common", required_argument, NULL, 'C' }, { "quiet", no_argument, NULL, 'q' },
        { "help", no_argument, NULL, 'h' },         { NULL, 0, NULL, 0 },
    };
    const char *common = NULL;
    int opt;
    optind = 1;
    while ((opt = getopt_long(argc, argv, "C:qh", longs, NULL)) != -1) {
        switch (opt) {
        case 'C': common = optarg; break;
        case 'q': quiet = 1; break;
        case 'h': fputs(_(check_help), stdout); return 0;
        default: fputs(_(check_help), stderr); return 2;
        }
    }
    if (argc - optind != 1) {
        fputs(_(check_help), stderr);
        return 2;
    }
    const char *work = work_folder();
    if (!work)
        return 1;
    std::string target = argv[optind], folder;
    struct stat st;
    build_options bo = {};
    bo.force = bo.keep_going = bo.check_listing = 1;
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        folder = target;
        target = std::string(work) + "/check.zin";
        build_folder(folder.c_str(), target.c_str(), 1, bo);
        if (access(target.c_str(), F_OK) != 0) {
            fprintf(stderr, ngettext("summary: %d error: the folder does not build (above)\n",
                                     "summary: %d errors: the folder does not build (above)\n", (unsigned long)error_count),
                    error_count);
            return 1;
        }
        // The build's own findings come again from the check below.
        error_count = note_count = 0;
    }
    std::string common_file;
    if (common && stat(common, &st) == 0 && S_ISDIR(st.st_mode)) {
        common_file = std::string(work) + "/common.dat";
        build_folder(common, common_file.c_str(), 0, bo);
        common = common_file.c_str();
    }
    check_options co = {};
    co.common = common;
    co.folder = folder.empty() ? NULL : folder.c_str();
    co.shown = co.folder;
    co.work = work;
    co.listing = co.grouped = 1;
    co.quiet = quiet;
    return check_issue(target.c_str(), &co, NULL) ? 1 : 0;
}
