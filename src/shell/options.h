// src/shell/options.h - the reader's command line and its saved screen
// settings: the one place where arguments are read.
//
//   paginor [options] name.zin     open an issue
//   paginor -s                     the setup path alone
//   --window, --fullscreen         the screen mode for this run
//   --scale N                      scale the page by at most N (also --scale=N)
//   --article NAME                 open the issue at that article, without the
//                                  intro picture (also --article=NAME)
//   --article-log FILE             append the name of every article opened to
//                                  FILE, one a line, and when the reader ends
//                                  the article then open and the place read
//                                  to in it, "NAME Y" (mkzin preview follows it)
//   --at Y                         open the start article (--article's, else the
//                                  index) Y pixels down from its top, as far as
//                                  it reaches (also --at=Y)
//   --help, --version              print the usage or the version and end
//   --                             every argument after it is a file name
//   --index                        start at the index, not at the last place read
//   --search WORDS FOLDER          print the hits of WORDS in the issues under
//                                  FOLDER, one a line (also --search=WORDS)
//   --find WORDS                   open the issue at the first hit of WORDS (in
//                                  the --article named, if one is), marked
//
// Options may stand before or after the issue's name; the first other
// argument is the issue, further ones are ignored (file managers may pass
// several), each with one line on standard error. Anything else starting
// with "-" is an unknown option.
#ifndef PAGINOR_SHELL_OPTIONS_H
#define PAGINOR_SHELL_OPTIONS_H

enum { MODE_SAVED = 1 };   // screen_window value: no mode given, the saved one holds
enum { ARTICLE_NAME_SIZE = 256 };   // an article name and its end, as link names hold them

struct reader_options {
    const char *issue;     // the issue file name as given; NULL when none
    int setup_only;        // -1 for "-s"
    int screen_window;     // -1 window, 0 full screen, MODE_SAVED when not given
    int scale;             // factor limit asked for; 0 when not given
    const char *article;   // the article to open first; NULL when not given
    const char *article_log;   // where opened articles are recorded; NULL when not given
    int at;                // --at: pixels down from the start article's top; -1 when not given
    int ignored;           // file names after the issue's, which are ignored
    const char *first_ignored;  // the first of them; NULL when none
    char error[160];       // COMMAND_BAD: the one line that says what is wrong
    int start_index;       // 1 for --index
    const char *search;    // the words of --search; NULL when not given (`issue` is the folder)
    const char *find;      // the words of --find; NULL when not given
};

// What the command line asks for.
enum {
    COMMAND_USAGE = 0,     // no issue and no "-s": the usage box
    COMMAND_RUN = 1,       // open the issue, or the setup path alone
    COMMAND_HELP = 2,      // --help: the usage on standard output, exit 0
    COMMAND_VERSION = 3,   // --version: the version on standard output, exit 0
    COMMAND_BAD = 4,       // an unknown option or a bad value: `error`, exit 2
};
// The reader's version as --version prints it and the first progress line shows it.
extern const char paginor_version_s[];
// The usage: its first two lines (a word of the catalogues, translated
// where shown) and the options, one a line, written after them.
extern const char paginor_usage_s[];
extern const char paginor_options_s[];
// The usage as shown: the translated first lines, a blank line, the options.
void usage_text(char *out, int size);

// Reads argv[1..argc-1] into `o`. Returns COMMAND_RUN; COMMAND_HELP or
// COMMAND_VERSION as soon as such an option stands anywhere; COMMAND_BAD
// for an unknown option, a --scale without a whole number from 1 to
// SCALE_MAX, an --at without a place from 0 to 99999999, or an --article
// or --article-log without a value (an article name of 256 bytes or more
// included), a --search or --find without words or a --search without a
// folder; COMMAND_USAGE when there is no issue and no "-s".
int parse_command_line(int argc, char **argv, reader_options *o);

// The screen settings kept in SAVE/screen.cfg, a text file of lines
// "mode = window" or "mode = fullscreen", "scale = N" (0: the largest
// factor that fits), "start = index" or "start = last" (the last place
// read, the default), and "fit = any" (the largest size that fits, the
// default) or "fit = whole" (whole factors only).
struct screen_settings {
    int screen_window;     // -1 window, 0 full screen
    int scale;             // 0..SCALE_MAX
    int start_index;       // 1: start at the index
    int whole;             // 1 for "fit = whole", 0 for "fit = any"
};
// Reads the file at `path` into `s`; a missing file, or a missing or bad
// line, leaves that value as it was. Returns 1 when the file was read.
int read_screen_settings(const char *path, screen_settings *s);
// Writes `s` to `path` through a temporary file beside it, so a failed write
// never leaves half a file. Returns 1 on success.
int write_screen_settings(const char *path, const screen_settings *s);

#endif
