// tools/mkzin/export_internal.h - what the export's reading of an issue
// hands to its writers (the book and the site).
#ifndef PAGINOR_TOOLS_MKZIN_EXPORT_INTERNAL_H
#define PAGINOR_TOOLS_MKZIN_EXPORT_INTERNAL_H
#include <string>
#include <vector>

struct export_picture {
    std::string file;                  // "pictures/NAME.png" or ".jpg"
    std::string media;                 // "image/png", "image/jpeg"
    std::vector<unsigned char> bytes;
    int w = 0, h = 0;
};

struct export_link {
    std::string base;                  // target article's file base, "" for none
    std::string label;                 // the link's text
    std::string fragment;              // the id it leads to in that article, "" for its top
    int line = 0;                      // its line in the markup
};

struct export_article {
    std::string object;                // the datafile object's name
    std::string base;                  // file name without extension
    std::string title;                 // its first line of text
    std::string body;                  // XHTML of the body's inside, "@EXT@" where the extension goes
    std::vector<export_link> links;    // the links in order (the index's give the navigation)
    int first_picture = -1;            // index into export_issue::pictures
    std::vector<std::string> ids;      // its anchors' ids
};

struct export_font {
    std::string file;                  // "fonts/NAME.ttf"
    std::string family;                // CSS family
    std::string path;                  // where it is read from
    int bold = 0, italic = 0;
};

struct export_issue {
    std::string zin;                   // the issue file as given
    std::string ident, title, language, modified;
    std::vector<export_article> articles;   // the index first
    std::vector<export_picture> pictures;
    std::vector<export_font> fonts;
    std::string css;                   // the styles, fonts included
    std::vector<unsigned char> music;  // music.xm, empty without
    // The reader's skin: its text and link colours ("#rrggbb"), the part of
    // its page background behind the text area (PNG) and its intro picture
    // (PNG, the book's cover), each empty when the skin has none.
    std::string text_color, link_color;
    std::vector<unsigned char> background, intro;
    int background_w = 0, background_h = 0;
};

// "mkzin: FILE:LINE: message" (LINE 0: "mkzin: FILE: message") on standard error.
void export_report(const std::string &file, int line, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// A path the export writes; removed again by export_remove_written() on
// every way out until export_keep_written() (after the final rename).
void export_wrote(const std::string &path);
void export_remove_written(void);
void export_keep_written(void);

// The book into `path` (a new file). 0 on success, else reported.
int write_epub(const export_issue &is, const std::string &path);
// The site into the folder `dir` (new, created here). 0 on success.
int write_site(const export_issue &is, const std::string &dir);
// Renders the XM module to Ogg Vorbis; 0 on success. `seconds` gets
// libopenmpt's duration of the module.
int render_music_ogg(const std::vector<unsigned char> &xm, std::vector<unsigned char> &ogg, double *seconds);
struct BITMAP;
// A bitmap as PNG bytes (8-bit RGB; with `masked`, pixels of the mask
// colour transparent, as the reader draws sprites); 0 on success.
int png_of_bitmap(BITMAP *b, std::vector<unsigned char> &out, int masked);
// Escapes &, <, > and " for XML text and attributes.
std::string xml_escape(const std::string &s);

#endif
