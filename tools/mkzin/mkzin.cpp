// tools/mkzin/mkzin.cpp - mkzin: builds a zine issue (.zin) or a common data
// file (.dat) from a folder, imports web pages, checks and unpacks issues and
// previews them in the reader. One program; its subcommands are functions.
#include <dirent.h>
#include <errno.h>
#include <getopt.h>
#include <signal.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <allegro.h>
#include "guard.h"
#include "mkzin.h"
#include "common/words.h"
#include "export.h"

#ifndef MKZIN_VERSION
// The guard lets a definition given on the compiler's command line take precedence over this
// default.
#define MKZIN_VERSION "1.1"
#endif

// Silences note_at only; error_at prints whatever its value. The -q option of build, common and
// import sets it.
int quiet;
// Running totals kept by error_at and note_at. Notes are counted even when quiet keeps them from
// being shown, so note_count doesn't depend on -q.
int error_count, note_count;

// Formats one message for stderr in one of three shapes: "mkzin: file:12: text" when line is above
// 0, "mkzin: file: text" when only a file is known, and "mkzin: text" when file is empty. Callers
// with no line pass 0.
static void message_at(const char *kind, const std::string &file, int line, const char *fmt, va_list ap)
{
    char text[4096];
    // A message longer than 4095 characters is cut, not overrun. The finished text is later
    // printed through %s, so a percent sign in a file name is not read as a format again.
    vsnprintf(text, sizeof text, fmt, ap);
    // stdout is buffered and stderr is not; flushing first keeps earlier normal output ahead of
    // this message when both go to the same place.
    fflush(stdout);
    if (line > 0)
        fprintf(stderr, "mkzin: %s:%d: %s%s\n", file.c_str(), line, kind, text);
    else if (!file.empty())
        fprintf(stderr, "mkzin: %s: %s%s\n", file.c_str(), kind, text);
    else
        fprintf(stderr, "mkzin: %s%s\n", kind, text);
}

// Prints and counts, but neither exits nor throws: the caller has to return its own failure status
// afterwards.
void error_at(const std::string &file, int line, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    message_at("", file, line, fmt, ap);
    va_end(ap);
    error_count++;
}

void note_at(const std::string &file, int line, const char *fmt, ...)
{
    // Counted before the quiet test, so a suppressed note still shows up in note_count.
    note_count++;
    if (quiet)
        return;
    va_list ap;
    va_start(ap, fmt);
    message_at("", file, line, fmt, ap);
    va_end(ap);
}

// Fills *id with the device and inode of path and returns 1; returns 0 and leaves *id untouched
// when stat fails. stat follows symbolic links, so a link and the file it points to get the same
// id.
int id_of(const std::string &path, file_id *id)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0;
    id->dev = st.st_dev;
    id->ino = st.st_ino;
    return 1;
}

int same_file(const file_id &a, const file_id &b)
{
    // Inode numbers are unique only within one file system, so the device has to match as well.
    return a.dev == b.dev && a.ino == b.ino;
}

// Reports the error itself when path is missing or is not a folder, so a caller only has to stop
// on 0.
int require_folder(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return 1;
    error_at(path, 0, _("no such folder"));
    return 0;
}

// Returns 1 as soon as one real entry turns up. A folder that cannot be opened, which includes one
// that doesn't exist yet, counts as empty; import relies on this for a new target.
int folder_not_empty(const std::string &path)
{
    DIR *d = opendir(path.c_str());
    if (!d)
        return 0;
    struct dirent *e;
    int any = 0;
    while (!any && (e = readdir(d)) != NULL)
        any = strcmp(e->d_name, ".") && strcmp(e->d_name, "..");
    closedir(d);
    return any;
}

// Works on the text alone, without touching the disk. Trailing slashes go first: "a/b/" gives "a",
// "b" gives ".", and both "/b" and "/" give "/".
std::string folder_of(const std::string &path)
{
    std::string p = path;
    // The size test keeps the last character, so "/" is not stripped down to nothing.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

// The counterpart of folder_of: "a/b/" gives "b" and "b" stays "b". For "/" the result is an empty
// string, since nothing follows the slash. "." stays ".", which is why build_command resolves the
// folder before naming its output.
std::string base_of(const std::string &path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// A static array needs a literal as its initialiser, so N_ only marks the text here and the
// translation is looked up with _ at each place that prints it. The same holds for the two help
// texts below.
static const char usage_text[] = N_(
    "Usage: mkzin import -o FOLDER [--force] PAGE|FOLDER...  web pages (and the pictures\n"
    "                                           they show) into an issue folder of articles\n"
    "       mkzin [build] [options] FOLDER      build an issue (bzip2-packed datafile)\n"
    "       mkzin common [options] FOLDER       build a common data file (plain datafile)\n"
    "       mkzin check [-C common.dat] ISSUE   check an issue (.zin, or a folder to build\n"
    "                                           first) the way the reader will read it\n"
    "       mkzin unpack [--force] ISSUE.zin FOLDER\n"
    "                                           every object of an issue back to a file\n"
    "       mkzin preview [--watch] FOLDER [ARTICLE]\n"
    "                                           build into a temporary issue and open the\n"
    "                                           reader at ARTICLE; with --watch rebuild\n"
    "                                           and reopen when a file of FOLDER changes\n"
    "       mkzin export --epub OUT.epub|--html DIR [--force] [-C common.dat] ISSUE.zin\n"
    "                                           the issue as an EPUB 3 book or a static web\n"
    "                                           site (its music as Ogg Vorbis), as the reader shows it\n"
    "       mkzin help | --help | --version     this text, or the version\n"
    "       mkzin SUBCOMMAND --help             the options of one subcommand\n");

// Shared by build and common, which both run through build_command. The limits and defaults named
// here have to be kept in step with the checks in that function.
static const char build_help[] = N_(
    "Usage: mkzin [build] [options] FOLDER     build an issue (.zin)\n"
    "       mkzin common [options] FOLDER      build a common data file (.dat)\n"
    "\n"
    "Objects, named as the files are (names are matched as the reader matches\n"
    "them, without regard to case):\n"
    "  *.htm *.html *.txt, zin.cfg, music.xm    binary data (type DATA)\n"
    "  *.bmp *.pcx *.tga                        bitmaps (type BMP; BMP files must be version 3)\n"
    "  *.jpg *.jpeg                             JPEG files (type \"JPG \")\n"
    "  *.png *.gif *.webp *.tif *.tiff          pictures, converted (below)\n"
    "Other files are skipped with a note. Pictures keep their names: JPEGs the\n"
    "reader cannot decode (Exif, progressive) are rewritten losslessly and turned\n"
    "upright, other pictures are decoded and written as baseline JPEGs (photos)\n"
    "or bitmaps (PNG, GIF); a picture wider than the text area is scaled down.\n"
    "\n"
    "What the check calls an error (a missing article or picture, a broken link,\n"
    "an unknown font style, an object the reader refuses or cannot hold, a picture\n"
    "cut short, articles whose code pages disagree, \"#\" in a name) stops the\n"
    "build: exit 1, nothing written. The output is never one of the files the\n"
    "build reads, and is written to a temporary file beside it and renamed.\n"
    "\n"
    "Options:\n"
    "  -c, --compression 0|1|2  datafile compression: 0 none (default), 1 each object,\n"
    "                           2 whole file\n"
    "  -o, --output FILE        output file (default: FOLDER's name + .zin, or + .dat)\n"
    "  -l, --order LIST         object order: a file with one object name a line; the\n"
    "                           listed objects come first, the others sorted by name\n"
    "  -b, --bpp BPP            colour depth bitmaps are grabbed in (8, 15, 16, 24, 32)\n"
    "  -i, --ident IDENT        set the ident line of FOLDER/zin.cfg (its other lines stay)\n"
    "  -k, --keep-size          keep pictures at their size (default: scale to the text\n"
    "                           area); one above the reader's 16 Mi pixels is an error\n"
    "  -f, --force              build even without zin.cfg or index.htm\n"
    "  -w, --width WIDTH        the width pictures are scaled to (default 616)\n"
    "      --keep-going         write the output in spite of errors (they are still\n"
    "                           reported; exit 1)\n"
    "  -q, --quiet              write errors only\n"
    "  -h, --help               this text\n");

static const char import_help[] = N_(
    "Usage: mkzin import -o FOLDER [--force] [--strict] [--code-pages-only]\n"
    "                    PAGE|PICTURE|FOLDER...\n"
    "Web pages (and the pictures they show) into an issue folder of articles.\n"
    "FOLDER must be new or empty (--force writes into it all the same), and is\n"
    "never one of the pages or folders read. The articles are written to a\n"
    "temporary folder first and moved into FOLDER when the import succeeded.\n"
    "Pages are found in the folders given and their subfolders; pictures given\n"
    "(or lying there) that no page shows get gallery articles. A page with letters\n"
    "none of the reader's code pages holds (Cyrillic, Greek, ...) is written in\n"
    "UTF-8, others in a code page; ids and anchors stay places that links lead to.\n"
    "  -o, --output FOLDER   the issue folder to write\n"
    "      --force           write into a folder that is not empty\n"
    "      --strict          any character written otherwise (a look-alike, Latin\n"
    "                        letters, \"?\") is an error: nothing is written, exit 1\n"
    "      --code-pages-only every article in a code page, other scripts in Latin\n"
    "                        letters (for readers without UTF-8 articles)\n"
    "  -q, --quiet           write errors only\n"
    "  -h, --help            this text\n");

static void print_version(void)
{
    printf("mkzin (Paginor) %s\n", MKZIN_VERSION);
}

// Strict decimal parser: returns 1 and sets *v only if the whole string is one number that fits an
// int. "16" passes; "", "16x" and "99999999999" fail and leave *v as it was.
static int parse_int(const char *s, int *v)
{
    char *end;
    // strtol reports overflow only through errno and never clears it, so an old value would make a
    // good number look bad.
    errno = 0;
    long n = strtol(s, &end, 10);
    if (errno || end == s || *end || n < INT_MIN || n > INT_MAX)
        return 0;
    *v = (int)n;
    return 1;
}

// Codes for options that have no short letter. Starting at 1000 keeps them clear of the character
// values getopt_long returns for short options in the same switch.
enum { OPT_KEEP_GOING = 1000, OPT_VERSION, OPT_FORCE, OPT_STRICT, OPT_CODE_PAGES_ONLY };

// Parses the options of both build and common; packed is 1 for an issue and 0 for a common data
// file, and also picks the extension of the default output name. argv[0] is skipped as a program
// name. Returns 2 for wrong usage, 0 after help or version, otherwise the result of build_folder.
static int build_command(int argc, char **argv, int packed)
{
    static const option longs[] = {
        { "compression", required_argument, NULL, 'c' }, { "output", required_argument, NULL, 'o' },
        { "order", required_argument, NULL, 'l' },       { "bpp", required_argument, NULL, 'b' },
        { "ident", required_argument, NULL, 'i' },       { "keep-size", no_argument, NULL, 'k' },
        { "force", no_argument, NULL, 'f' },             { "width", required_argument, NULL, 'w' },
        { "keep-going", no_argument, NULL, OPT_KEEP_GOING }, { "quiet", no_argument, NULL, 'q' },
        { "help", no_argument, NULL, 'h' },              { "version", no_argument, NULL, OPT_VERSION },
        { NULL, 0, NULL, 0 },
    };
    // Zeroed, so an option not given stays 0 or null. For bpp and width, 0 is a value the checks
    // below refuse, so it can only mean "not given"; for compression it is the documented default.
    build_options o = {};
    int opt;
    // getopt_long keeps its position in this global, so each parse sets it back to the first
    // argument.
    optind = 1;
    while ((opt = getopt_long(argc, argv, "c:o:l:b:i:kfw:qh", longs, NULL)) != -1) {
        switch (opt) {
        case 'c':
            if (!parse_int(optarg, &o.compression) || o.compression < 0 || o.compression > 2) {
                error_at("", 0, _("compression must be 0, 1 or 2"));
                return 2;
            }
            break;
        case 'o': o.output = optarg; break;
        case 'l': o.order = optarg; break;
        case 'b':
            if (!parse_int(optarg, &o.bpp) ||
                (o.bpp != 8 && o.bpp != 15 && o.bpp != 16 && o.bpp != 24 && o.bpp != 32)) {
                error_at("", 0, _("colour depth must be 8, 15, 16, 24 or 32"));
                return 2;
            }
            break;
        case 'i': o.ident = optarg; break;
        case 'k': o.keep = 1; break;
        case 'f': o.force = 1; break;
        case 'w':
            if (!parse_int(optarg, &o.width) || o.width < 16 || o.width > 4096) {
                error_at("", 0, _("the picture width must be a number of pixels from 16 to 4096"));
                return 2;
            }
            break;
        case OPT_KEEP_GOING: o.keep_going = 1; break;
        // Both are needed: the field travels with the options to build_folder, while the global is
        // what note_at looks at.
        case 'q': o.quiet = quiet = 1; break;
        case 'h': fputs(_(build_help), stdout); return 0;
        case OPT_VERSION: print_version(); return 0;
        default: fputs(_(build_help), stderr); return 2;
        }
    }
    // Whatever is left after the options must be exactly one folder; none or several is a usage
    // error.
    if (argc - optind != 1) {
        fputs(_(build_help), stderr);
        return 2;
    }
    const char *folder = argv[optind];
    std::string out = o.output ? o.output : base_of(folder) + (packed ? ".zin" : ".dat");
    // The default name is worked out again from the absolute path, so that "." run in /w/issue5
    // gives "issue5.zin" and not "..zin". If realpath fails, the name taken from the text as typed
    // stays.
    if (!o.output) {
        char abs[PATH_MAX];
        if (realpath(folder, abs))
            out = base_of(abs) + (packed ? ".zin" : ".dat");
    }
    return build_folder(folder, out.c_str(), packed, o);
}

// Refuses an import whose target is, holds or lies in one of its inputs.
static int target_meets_input(const std::string &target, const std::string &input)
{
    // The target may not exist yet, and realpath needs a path that does. So its parent is resolved
    // and the last name appended: "a/new" in /w becomes /w/a/new. If the parent or the input
    // cannot be resolved, no overlap is reported here.
    char in_abs[PATH_MAX], out_dir[PATH_MAX];
    if (!realpath(input.c_str(), in_abs) || !realpath(folder_of(target).c_str(), out_dir))
        return 0;
    std::string out_abs = std::string(out_dir) + "/" + base_of(target);
    std::string in = in_abs;
    auto inside = [](const std::string &a, const std::string &b) {   // a is b or lies in b
        // The slash test stops a mere common prefix from matching: /w/ab is not inside /w/a, but
        // /w/a/b is. The root needs its own case, because its slash is already part of b.
        return a == b || (a.size() > b.size() && !a.compare(0, b.size(), b) && (a[b.size()] == '/' || b == "/"));
    };
    // Catches a target that exists and is the input under another path, such as a symbolic link,
    // where the two texts would differ.
    file_id a, b;
    if (id_of(target, &a) && id_of(input, &b) && same_file(a, b))
        return 1;
    struct stat st;
    int input_is_folder = stat(in_abs, &st) == 0 && S_ISDIR(st.st_mode);
    // Both directions matter: an input inside the target could be overwritten, and a target inside
    // an input folder would lie among the pages being read.
    return inside(in, out_abs) || (input_is_folder && inside(out_abs, in));
}

// Moves the finished import into place with rename, which works only within one file system;
// temp_folder_beside puts the source next to the target for that reason. Returns 1 when everything
// was moved.
int move_files(const std::string &from, const std::string &to)
{
    // With no target yet, the whole folder becomes the target in a single step.
    if (access(to.c_str(), F_OK) != 0)
        return rename(from.c_str(), to.c_str()) == 0;
    DIR *d = opendir(from.c_str());
    if (!d)
        return 0;
    int ok = 1;
    struct dirent *e;
    while ((e = readdir(d)) != NULL) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        std::string src = from + "/" + e->d_name, dst = to + "/" + e->d_name;
        // An existing file of the same name is replaced, and files in the target that the import
        // didn't produce stay. One failure is reported and the loop goes on, so the target may end
        // up with part of the new files.
        if (rename(src.c_str(), dst.c_str()) != 0) {
            error_at(dst, 0, _("cannot write: %s"), strerror(errno));
            ok = 0;
        }
    }
    closedir(d);
    // Removes the source only if it is now empty; after a failed rename the files left behind keep
    // it in place.
    rmdir(from.c_str());
    return ok;
}

// Makes a uniquely named folder in the target's parent, for instance "out/.issue.mkzin-" plus six
// characters for the target "out/issue". Returns its path, or an empty string if it can't be made.
std::string temp_folder_beside(const std::string &target)
{
    std::string t = folder_of(target) + "/." + base_of(target) + ".mkzin-XXXXXX";
    int slot = guard_add(t.c_str(), 1);
    // mkdtemp writes the chosen name over the X's, so it needs a writable copy that ends in a zero
    // byte.
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) {
        guard_drop(slot);
        return "";
    }
    guard_drop(slot);
    // Registers the real name in place of the template. The slot is not kept, so the folder is
    // still registered when the function returns.
    guard_add(buf.data(), 1);
    return buf.data();
}

// Runs zinimport_main into a temporary folder with its standard output captured, prints that
// report with the target's name, and moves the articles over only on success. Returns 2 for wrong
// usage, 1 for a refused target or failed move, and otherwise the importer's own status.
static int import_command(int argc, char **argv)
{
    static const option longs[] = {
        { "output", required_argument, NULL, 'o' }, { "force", no_argument, NULL, OPT_FORCE },
        { "strict", no_argument, NULL, OPT_STRICT }, { "quiet", no_argument, NULL, 'q' },
        { "code-pages-only", no_argument, NULL, OPT_CODE_PAGES_ONLY },
        { "help", no_argument, NULL, 'h' },         { NULL, 0, NULL, 0 },
    };
    const char *out = NULL;
    int force = 0, strict = 0, code_pages_only = 0, opt;
    optind = 1;
    while ((opt = getopt_long(argc, argv, "o:qh", longs, NULL)) != -1) {
        switch (opt) {
        case 'o': out = optarg; break;
        case OPT_FORCE: force = 1; break;
        case OPT_STRICT: strict = 1; break;
        case OPT_CODE_PAGES_ONLY: code_pages_only = 1; break;
        case 'q': quiet = 1; break;
        case 'h': fputs(_(import_help), stdout); return 0;
        default: fputs(_(import_help), stderr); return 2;
        }
    }
    if (!out) {
        error_at("", 0, _("import: name the issue folder to write with -o FOLDER"));
        return 2;
    }
    if (optind >= argc) {
        fputs(_(import_help), stderr);
        return 2;
    }
    struct stat st;
    // A failing stat is no error here: the target may be new.
    if (stat(out, &st) == 0 && !S_ISDIR(st.st_mode)) {
        error_at(out, 0, _("is a file, not a folder: import writes a folder of articles"));
        return 1;
    }
    // This and the next test come before anything is created, so a refused import leaves the disk
    // as it was. --force lifts only the "not empty" test, not this one.
    for (int i = optind; i < argc; i++)
        if (target_meets_input(out, argv[i])) {
            error_at(out, 0, _("is, holds or lies in the input %s: import never writes over its pages"), argv[i]);
            return 1;
        }
    if (folder_not_empty(out) && !force) {
        error_at(out, 0, _("is not empty: import writes into a new or empty folder (--force writes into it all the same)"));
        return 1;
    }
    std::string tmp = temp_folder_beside(out);
    const char *work = work_folder();
    if (tmp.empty() || !work) {
        error_at(out, 0, _("cannot make a folder beside it: %s"), strerror(errno));
        return 1;
    }
    // The import's report names the temporary folder; it is told with the
    // target's name.
    std::string log = std::string(work) + "/import.log";
    // Text still in the buffer would otherwise be written after the switch and end up in the log.
    fflush(stdout);
    // Descriptor 1 itself is redirected and its original kept in saved. If the log can't be
    // opened, nothing is redirected and the report goes straight to the real output.
    int saved = dup(1);
    FILE *logf = fopen(log.c_str(), "w");
    if (logf)
        dup2(fileno(logf), 1);
    // Builds an argument vector as main would get it. The entries are borrowed pointers into tmp
    // and argv, so tmp must not change until the call returns.
    std::vector<char *> args;
    args.push_back((char *)"zinimport");
    if (strict)
        args.push_back((char *)"--strict");
    if (code_pages_only)
        args.push_back((char *)"--code-pages-only");
    args.push_back((char *)"-o");
    args.push_back((char *)tmp.c_str());
    for (int i = optind; i < argc; i++)
        args.push_back(argv[i]);
    // The closing NULL follows the argv convention and is not an argument, hence the size minus
    // one passed as the count.
    args.push_back(NULL);
    // Only now may optind change, since the loop above used it to find the inputs. It still points
    // past this command's own options; a getopt scan of the new vector has to start at 1.
    optind = 1;
    int rc = zinimport_main((int)args.size() - 1, args.data());
    // Has to come before descriptor 1 is restored, or the buffered end of the report would miss
    // the log and appear with the temporary name in it.
    fflush(stdout);
    if (logf) {
        dup2(saved, 1);
        fclose(logf);
    }
    close(saved);
    std::string text;
    if (FILE *f = fopen(log.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        fclose(f);
    }
    char tmp_abs[PATH_MAX];
    // The absolute form is searched for when it can be had, otherwise the path as built. Each hit
    // becomes the target exactly as the user typed it.
    std::string shown = realpath(tmp.c_str(), tmp_abs) ? tmp_abs : tmp;
    for (size_t at; (at = text.find(shown)) != std::string::npos;)
        text.replace(at, shown.size(), out);
    if (!quiet)
        fputs(text.c_str(), stdout);
    // The report has been printed by now, on failure too, but the target has not been touched.
    if (rc != 0)
        return rc;
    return move_files(tmp, out) ? 0 : 1;
}

// Help and version are answered first, before the guard, Allegro or the work folder are set up.
// After that each subcommand's result becomes the exit status.
int main(int argc, char **argv)
{
    // The words of the reader's catalogues, in the user's language.
    start_words();
    if (argc >= 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h") || !strcmp(argv[1], "help"))) {
        fputs(_(usage_text), stdout);
        return 0;
    }
    if (argc < 2) {
        fputs(_(usage_text), stderr);
        return 2;
    }
    if (!strcmp(argv[1], "--version")) {
        print_version();
        return 0;
    }
    // Everything below runs watched: temporaries go however it ends.
    guard_start();
    // A file-size limit makes a write fail (an error, reported) instead of
    // ending the program.
    signal(SIGXFSZ, SIG_IGN);
    // SYSTEM_NONE starts Allegro without a display or input, so the tool also runs on a machine
    // with no screen. Passing atexit lets Allegro register its own clean-up.
    install_allegro(SYSTEM_NONE, &errno, atexit);
    // Allegro's packing writes its temporaries into the work folder.
    if (const char *work = work_folder()) {
        setenv("TMPDIR", work, 1);
        setenv("TEMP", work, 1);
        setenv("TMP", work, 1);
    } else
        return 1;
    const char *sub = argc >= 2 ? argv[1] : "";
    // Each subcommand gets the vector shifted by one, so its name stands in argv[0], where option
    // parsing expects the program's name and skips it.
    if (!strcmp(sub, "build"))
        return build_command(argc - 1, argv + 1, 1);
    if (!strcmp(sub, "common"))
        return build_command(argc - 1, argv + 1, 0);
    if (!strcmp(sub, "import"))
        return import_command(argc - 1, argv + 1);
    if (!strcmp(sub, "check"))
        return check_main(argc - 1, argv + 1);
    if (!strcmp(sub, "unpack"))
        return unpack_main(argc - 1, argv + 1);
    if (!strcmp(sub, "preview"))
        return preview_main(argc - 1, argv + 1);
    if (!strcmp(sub, "export"))
        return export_main(argc - 1, argv + 1);
    // A single word that is neither an option nor an existing path is most likely a mistyped
    // subcommand, so it gets the usage text instead of a build attempt. With more arguments the
    // build parser decides.
    if (argc >= 2 && argv[1][0] != '-' && access(argv[1], F_OK) != 0 && argc == 2) {
        error_at("", 0, _("no subcommand or folder %s"), argv[1]);
        fputs(_(usage_text), stderr);
        return 2;
    }
    // "build" may be left out: "mkzin -c 2 folder" arrives here with the vector unshifted, argv[0]
    // being the real program name.
    return build_command(argc, argv, 1);
}
