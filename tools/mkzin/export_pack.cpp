// tools/mkzin/export_pack.cpp - the export's writers: the EPUB 3 book
// (libzip), the static site, pictures as PNG (libpng) and the music as Ogg
// Vorbis (libopenmpt renders, libvorbis encodes).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <deque>
#include <string>
#include <vector>
#include <allegro.h>
#include <libopenmpt/libopenmpt.h>
#include <png.h>
#include <vorbis/vorbisenc.h>
#include <zip.h>
#include "export_internal.h"
#include "common/words.h"

// ---------------------------------------------------------------- PNG

static void png_to_vector(png_structp png, png_bytep data, png_size_t n)
{
    // png_of_bitmap hands its output vector to png_set_write_fn, and libpng gives it back here as
    // the io pointer, so the compressed bytes simply gather at the vector's end.
    auto *out = (std::vector<unsigned char> *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + n);
}

// A vector has nothing to flush. The callback is passed so that libpng has one that goes with the
// custom writer.
static void png_no_flush(png_structp) {}

int png_of_bitmap(BITMAP *b, std::vector<unsigned char> &out, int masked)
{
    out.clear();
    // Pixels are unpacked with the bitmap's own depth and mask colour, not those of the screen,
    // because a bitmap may have another depth than the current mode.
    int depth = bitmap_color_depth(b), mask = bitmap_mask_color(b);
    // The reader draws article pictures as sprites: the mask colour is
    // transparent, so it becomes an alpha channel where the picture has it.
    int alpha = 0;
    // One pixel of the mask colour settles the question, so `alpha` ends both loops. With `masked`
    // 0 the scan does not run at all and the picture stays plain RGB.
    for (int y = 0; masked && !alpha && y < b->h; y++)
        for (int x = 0; !alpha && x < b->w; x++)
            alpha = getpixel(b, x, y) == mask;
    int channels = alpha ? 4 : 3;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    if (!png)
        return -1;
    png_infop info = png_create_info_struct(png);
    std::vector<unsigned char> row((size_t)b->w * (size_t)channels);
    // libpng reports a fatal error by jumping back to this setjmp, which then returns non-zero and
    // falls into the cleanup. `row` is built before this point, so a jump back does not cross its
    // construction. The info pointer is passed on only if it was created.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : NULL);
        return -1;
    }
    png_set_write_fn(png, &out, png_to_vector, png_no_flush);
    png_set_IHDR(png, info, (png_uint_32)b->w, (png_uint_32)b->h, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < b->h; y++) {
        for (int x = 0; x < b->w; x++) {
            int c = getpixel(b, x, y);
            // Each pixel takes `channels` bytes: with alpha, pixel 5 starts at byte 20, without it
            // at byte 15.
            unsigned char *px = &row[(size_t)x * (size_t)channels];
            px[0] = (unsigned char)getr_depth(depth, c);
            px[1] = (unsigned char)getg_depth(depth, c);
            px[2] = (unsigned char)getb_depth(depth, c);
            if (alpha)
                px[3] = c == mask ? 0 : 255;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 0;
}

// ---------------------------------------------------------------- music

int render_music_ogg(const std::vector<unsigned char> &xm, std::vector<unsigned char> &ogg, double *seconds)
{
    // FRAMES counts stereo frames, each a left and a right sample, so the read buffer below holds
    // twice as many floats.
    enum { RATE = 44100, FRAMES = 4096 };
    // The limit is tested before a block is read, not inside it, so the last block may run past it
    // by less than 4096 frames.
    const double LIMIT = 3600.0;   // an hour at most (a module that loops in itself)
    ogg.clear();
    openmpt_module *mod = openmpt_module_create_from_memory2(xm.data(), xm.size(), NULL, NULL, NULL, NULL, NULL, NULL, NULL);
    if (!mod)
        return -1;
    // A repeat count of 0 plays the module once. The site's audio element does the looping.
    openmpt_module_set_repeat_count(mod, 0);
    *seconds = openmpt_module_get_duration_seconds(mod);
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Two channels, variable bit rate at quality 0.4. On failure only the info and the module
    // exist yet, so only these are released.
    if (vorbis_encode_init_vbr(&vi, 2, RATE, 0.4f) != 0) {
        vorbis_info_clear(&vi);
        openmpt_module_destroy(mod);
        return -1;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "ENCODER", "mkzin export");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // The serial number tells apart logical streams within one Ogg file. This file has a single
    // one, so a constant will do, and it keeps the number the same from run to run.
    ogg_stream_init(&os, 0x5a494e21);
    ogg_packet header, comments, codebooks;
    // A Vorbis stream must open with these three packets in this order: identification, comments,
    // codebooks. A decoder cannot start without them.
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page og;
    // Flushing, rather than waiting for full pages, closes the header pages here, so that the
    // first audio packet starts on a fresh page as Vorbis in Ogg requires.
    while (ogg_stream_flush(&os, &og)) {
        ogg.insert(ogg.end(), og.header, og.header + og.header_len);
        ogg.insert(ogg.end(), og.body, og.body + og.body_len);
    }
    std::vector<float> buf(FRAMES * 2);
    long long frames = 0;
    // `done` means that no more samples will come, `eos` that the last page is out. The loop runs
    // on `eos`, since the encoder still holds audio when the input ends.
    int eos = 0, done = 0;
    while (!eos) {
        size_t n = 0;
        if (!done && frames < (long long)(LIMIT * RATE))
            n = openmpt_module_read_interleaved_float_stereo(mod, RATE, FRAMES, buf.data());
        // No frames means the module has ended or the limit is reached. Writing 0 samples tells
        // libvorbis so: it then releases what it has buffered and marks the last packet as the end
        // of the stream.
        if (n == 0) {
            done = 1;
            vorbis_analysis_wrote(&vd, 0);
        } else {
            // libopenmpt delivers interleaved samples while libvorbis wants one array per channel:
            // frame 3 comes from buf[6] (left) and buf[7] (right).
            float **in = vorbis_analysis_buffer(&vd, (int)n);
            for (size_t i = 0; i < n; i++) {
                in[0][i] = buf[i * 2];
                in[1][i] = buf[i * 2 + 1];
            }
            vorbis_analysis_wrote(&vd, (int)n);
            frames += (long long)n;
        }
        // One read may complete no block or several, so the encoder is drained after each write:
        // blocks into packets, packets into pages, pages into `ogg`.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, NULL);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                // Unlike the flush used for the headers, pageout gives a page only when enough
                // data has gathered or the stream's last packet is in, which keeps the page
                // overhead low.
                while (ogg_stream_pageout(&os, &og)) {
                    ogg.insert(ogg.end(), og.header, og.header + og.header_len);
                    ogg.insert(ogg.end(), og.body, og.body + og.body_len);
                    if (ogg_page_eos(&og))
                        eos = 1;
                }
            }
        }
        // If the input is over and the drain above gave no page marked as the last, what remains
        // is flushed and the loop ended here, as no later pass would bring new samples.
        if (done && !eos) {
            while (ogg_stream_flush(&os, &og)) {
                ogg.insert(ogg.end(), og.header, og.header + og.header_len);
                ogg.insert(ogg.end(), og.body, og.body + og.body_len);
            }
            eos = 1;
        }
    }
    // The order matters: the block and the encoder state refer to `vi`, so the info is cleared
    // after them.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    openmpt_module_destroy(mod);
    // The reported duration is cut to the same limit as the rendering, so a module said to last
    // 5000 seconds gives 3600.
    if (*seconds > LIMIT)
        *seconds = LIMIT;
    // A module that gave no frames counts as a failure, although `ogg` then already holds the
    // headers.
    return frames > 0 ? 0 : -1;
}

// ---------------------------------------------------------------- documents

static std::string with_ext(const std::string &body, const std::string &ext)
{
    // Copies the text between the marks and puts `ext` in place of each: "b@EXT@#x" with ".html"
    // becomes "b.html#x". The 5 is the length of the mark. Inserted text is not searched again.
    std::string o;
    size_t from = 0, at;
    while ((at = body.find("@EXT@", from)) != std::string::npos) {
        o.append(body, from, at - from);
        o += ext;
        from = at + 5;
    }
    o.append(body, from, std::string::npos);
    return o;
}

// The datafile object a page comes from, for archivists and for checking.
static std::string article_meta(const export_article &a)
{
    return "<meta name=\"paginor-article\" content=\"" + xml_escape(a.object) + "\"/>\n";
}

static std::string article_xhtml(const export_issue &is, const export_article &a)
{
    // The title is plain text and is escaped, while the body is already XHTML and goes in as it
    // is, with its links pointed at the book's .xhtml files.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" lang=\"" +
           is.language + "\" xml:lang=\"" + is.language + "\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>" +
           xml_escape(a.title) + "</title>\n" + article_meta(a) + "<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n</head>\n"
           "<body>\n" + with_ext(a.body, ".xhtml") + "</body>\n</html>\n";
}

static std::string nav_list(const export_issue &is, const std::string &ext)
{
    // The index's links are the table of contents, so the issue must hold at least one article,
    // with the index at position 0.
    std::string li;
    std::vector<std::string> seen;
    for (const export_link &l : is.articles[0].links) {
        if (l.base.empty())
            continue;
        // An article linked more than once is listed once, at the place and with the label of its
        // first link.
        int dup = 0;
        for (const std::string &s : seen)
            dup |= s == l.base;
        if (dup)
            continue;
        seen.push_back(l.base);
        std::string label = l.label;
        size_t a = label.find_first_not_of(' '), b = label.find_last_not_of(' ');
        // Spaces around the label are cut: for "  News " a is 2 and b is 5, so 4 characters are
        // kept. An empty or blank label gives way to the file base, so that no entry is left
        // without text.
        label = a == std::string::npos ? l.base : label.substr(a, b - a + 1);
        li += "<li><a href=\"" + xml_escape(l.base + ext) + "\">" + xml_escape(label) + "</a></li>\n";
    }
    return li;
}

static std::string nav_xhtml(const export_issue &is)
{
    std::string li = "<li><a href=\"index.xhtml\">" + xml_escape(is.articles[0].title) + "</a></li>\n" + nav_list(is, ".xhtml");
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" lang=\"" +
           is.language + "\" xml:lang=\"" + is.language + "\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>" +
           xml_escape(is.title) + "</title>\n</head>\n<body>\n<nav epub:type=\"toc\" id=\"toc\">\n<h1>" +
           xml_escape(is.title) + "</h1>\n<ol>\n" + li + "</ol>\n</nav>\n</body>\n</html>\n";
}

// A name-based identifier of the issue: FNV-1a over its ident, title and
// articles, written as a UUID.
static std::string issue_uuid(const export_issue &is)
{
    // Two 64-bit hashes run over the same bytes. They start from different values, and the second
    // also adds a constant at each step, so together they fill the UUID. Equal ident, title and
    // article bodies, in the same order, give the same identifier; pictures, fonts and music do
    // not enter it.
    unsigned long long h1 = 1469598103934665603ull, h2 = 1099511628211ull * 7;
    auto feed = [&](const std::string &s) {
        for (unsigned char c : s) {
            h1 = (h1 ^ c) * 1099511628211ull;
            h2 = (h2 ^ c) * 1099511628211ull + 0x9E3779B97F4A7C15ull;
        }
    };
    feed(is.ident);
    feed(is.title);
    for (const export_article &a : is.articles)
        feed(a.body);
    char u[40];
    // The literal 5 is the UUID's version digit, and 0x8000 over 14 bits of h2 sets the variant:
    // top bits 0x1234 print as 9234. The result is 36 characters, which with the final zero fits
    // in `u`.
    snprintf(u, sizeof u, "%08llx-%04llx-5%03llx-%04llx-%012llx", h1 >> 32, (h1 >> 16) & 0xFFFF, h1 & 0xFFF,
             0x8000 | ((h2 >> 48) & 0x3FFF), h2 & 0xFFFFFFFFFFFFull);
    return u;
}

// `out` is cleared only once the file is open, so a failed open leaves it as it was, while a read
// error may leave part of the file in it.
static int read_file(const std::string &path, std::string &out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    char buf[65536];
    size_t n;
    out.clear();
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    // fread returns 0 both at the end of the file and on an error. Only ferror tells them apart,
    // and it must be asked before the file is closed.
    int bad = ferror(f);
    fclose(f);
    return bad ? -1 : 0;
}

// ---------------------------------------------------------------- the book

// The order the book is read in: the index, the articles its links lead to
// in their order, then those their links lead to, and so on; last the
// articles no link reaches, in the issue's order.
static std::vector<size_t> reading_order(const export_issue &is)
{
    // `order` is both the result and the queue of a breadth-first walk, and `placed` keeps an
    // article from entering twice, so links in a circle come to an end. If the index links to 2
    // and then 1, and 2 links to 3, the order is 0, 2, 1, 3.
    std::vector<size_t> order;
    std::vector<int> placed(is.articles.size(), 0);
    auto place = [&](size_t i) {
        if (!placed[i]) {
            placed[i] = 1;
            order.push_back(i);
        }
    };
    place(0);
    // The size is read anew on each pass because place() appends while the loop runs; the walk
    // ends when it has caught up with the last article placed.
    for (size_t k = 0; k < order.size(); k++)
        for (const export_link &l : is.articles[order[k]].links)
            for (size_t i = 0; i < is.articles.size(); i++)
                if (!l.base.empty() && is.articles[i].base == l.base)
                    place(i);
    for (size_t i = 0; i < is.articles.size(); i++)
        place(i);
    return order;
}

int write_epub(const export_issue &is, const std::string &path)
{
    int err = 0;
    export_wrote(path);
    // ZIP_EXCL makes the open fail if the file already exists, so an existing book is not
    // overwritten here.
    zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
    if (!za) {
        export_report(path, 0, _("cannot be created"));
        return -1;
    }
    // The zip sources only borrow these bytes. A deque leaves its elements where they are when it
    // grows at the end; a vector could move the strings and leave earlier sources with dead
    // pointers.
    std::deque<std::string> keep;   // the bytes live until zip_close
    int failed = 0;
    auto add = [&](const std::string &name, std::string bytes, int store) {
        keep.push_back(std::move(bytes));
        zip_source_t *src = zip_source_buffer(za, keep.back().data(), keep.back().size(), 0);
        zip_int64_t i = src ? zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        // The archive owns the source once zip_file_add succeeds; after a failure it is still ours
        // to free. `failed` is remembered rather than returned, and is looked at before the
        // archive is closed.
        if (i < 0) {
            if (src)
                zip_source_free(src);
            failed = 1;
            return;
        }
        zip_set_file_compression(za, (zip_uint64_t)i, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    };
    // EPUB wants this entry first in the archive and uncompressed, so that the type can be read at
    // a fixed place. Nothing may be added before it.
    add("mimetype", "application/epub+zip", 1);
    add("META-INF/container.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
        "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>\n"
        "</container>\n", 0);
    std::string manifest, spine;
    manifest += "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n";
    manifest += "<item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>\n";
    add("OEBPS/nav.xhtml", nav_xhtml(is), 0);
    add("OEBPS/style.css", is.css, 0);
    // Ids come from the article's position in the issue, while the spine lists them in reading
    // order, so the first entries may well read a0, a2, a1.
    for (size_t i : reading_order(is)) {
        const export_article &a = is.articles[i];
        std::string id = "a" + std::to_string(i);
        manifest += "<item id=\"" + id + "\" href=\"" + xml_escape(a.base) + ".xhtml\" media-type=\"application/xhtml+xml\"/>\n";
        spine += "<itemref idref=\"" + id + "\"/>\n";
        add("OEBPS/" + a.base + ".xhtml", article_xhtml(is, a), 0);
    }
    // The cover: the skin's intro picture, else the index's first picture,
    // else the first of any article.
    int cover = is.intro.empty() ? is.articles[0].first_picture : -1;
    // With an intro picture `cover` stays -1. That skips this search and also keeps the picture
    // loop below from marking a second cover-image, of which a book may have only one.
    for (size_t i = 1; is.intro.empty() && cover < 0 && i < is.articles.size(); i++)
        cover = is.articles[i].first_picture;
    std::string cover_id = cover >= 0 ? "p" + std::to_string(cover) : std::string();
    if (!is.intro.empty()) {
        cover_id = "cover";
        manifest += "<item id=\"cover\" href=\"pictures/cover.png\" media-type=\"image/png\" properties=\"cover-image\"/>\n";
        add("OEBPS/pictures/cover.png", std::string(is.intro.begin(), is.intro.end()), 1);
    }
    for (size_t i = 0; i < is.pictures.size(); i++) {
        const export_picture &p = is.pictures[i];
        manifest += "<item id=\"p" + std::to_string(i) + "\" href=\"" + xml_escape(p.file) + "\" media-type=\"" + p.media +
                    "\"" + ((int)i == cover ? " properties=\"cover-image\"" : "") + "/>\n";
        // Pictures are stored, not deflated: PNG and JPEG data is already compressed and would
        // hardly shrink.
        add("OEBPS/" + p.file, std::string(p.bytes.begin(), p.bytes.end()), 1);
    }
    for (size_t i = 0; i < is.fonts.size(); i++) {
        std::string bytes;
        // An unreadable font does not end the loop, so that each such font is reported in one run.
        // The book is given up afterwards through `failed`.
        if (read_file(is.fonts[i].path, bytes) != 0) {
            export_report(is.fonts[i].path, 0, _("font cannot be read"));
            failed = 1;
            continue;
        }
        manifest += "<item id=\"f" + std::to_string(i) + "\" href=\"" + xml_escape(is.fonts[i].file) +
                    "\" media-type=\"application/vnd.ms-opentype\"/>\n";
        add("OEBPS/" + is.fonts[i].file, bytes, 0);
    }
    std::string opf =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"uid\" xml:lang=\"" + is.language + "\">\n"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
        "<dc:identifier id=\"uid\">urn:uuid:" + issue_uuid(is) + "</dc:identifier>\n"
        "<dc:identifier id=\"ident\">" + xml_escape(is.ident.empty() ? std::string("(none)") : is.ident) + "</dc:identifier>\n"
        "<meta refines=\"#ident\" property=\"identifier-type\">paginor-ident</meta>\n"
        "<dc:title>" + xml_escape(is.title) + "</dc:title>\n"
        "<dc:language>" + is.language + "</dc:language>\n"
        "<meta property=\"dcterms:modified\">" + is.modified + "</meta>\n"
        + (!cover_id.empty() ? "<meta name=\"cover\" content=\"" + cover_id + "\"/>\n" : std::string()) +
        "</metadata>\n<manifest>\n" + manifest + "</manifest>\n<spine>\n" + spine + "</spine>\n</package>\n";
    add("OEBPS/content.opf", opf, 0);
    // zip_close does the actual writing, reading the borrowed buffers, so `keep` must still be
    // alive here. If something failed before, it is not called at all. A failed close leaves the
    // archive open, hence the discard, which comes after the error text has been fetched from it.
    if (failed || zip_close(za) != 0) {
        export_report(path, 0, _("cannot be written: %s"), zip_strerror(za));
        zip_discard(za);
        return -1;
    }
    if (!is.music.empty())
        export_report(is.zin, 0, _("music.xm: the book carries no music (the site does)"));
    return 0;
}

// ---------------------------------------------------------------- the site

static int write_bytes(const std::string &path, const void *data, size_t n)
{
    // The path is noted before the file is opened, so that a file left half written is covered by
    // export_remove_written() too.
    export_wrote(path);
    // The "x" refuses an existing file: two parts of the site that came out under the same name
    // would end in an error instead of one replacing the other.
    FILE *f = fopen(path.c_str(), "wbx");
    if (!f) {
        export_report(path, 0, _("cannot be created: %s"), strerror(errno));
        return -1;
    }
    size_t w = fwrite(data, 1, n, f);
    // fclose stands first in the test so that the file is closed even after a short write. It can
    // fail itself, when buffered data cannot be written out.
    if (fclose(f) != 0 || w != n) {
        export_report(path, 0, _("cannot be written"));
        return -1;
    }
    return 0;
}

static int make_dir(const std::string &path)
{
    // mkdir also fails on a folder that already exists. The path is noted only after success, so
    // such a folder is not taken for one of the export's own.
    if (mkdir(path.c_str(), 0777) != 0) {
        export_report(path, 0, _("cannot be created: %s"), strerror(errno));
        return -1;
    }
    export_wrote(path);
    return 0;
}

// An article's body for the site: an HTML parser drops a line feed right
// after <pre>, so each block gets one of its own before its text.
static std::string site_body(const std::string &body)
{
    // Only the two opening tags spelled exactly as below are matched, so the markup in the article
    // bodies must keep these class names. Text that itself starts with a line feed keeps it, since
    // the parser drops just the added one.
    std::string o = with_ext(body, ".html");
    for (const char *tag : { "<pre class=\"pre\">", "<pre class=\"ascii\">" }) {
        size_t at = 0, n = strlen(tag);
        while ((at = o.find(tag, at)) != std::string::npos) {
            o.insert(at + n, "\n");
            // Steps over the tag and the line feed just put in, so the same block is not found
            // again.
            at += n + 1;
        }
    }
    return o;
}

int write_site(const export_issue &is, const std::string &dir)
{
    // The parent folder comes first, and the || stops at the first failure. All three must exist
    // before any file is written into them.
    if (make_dir(dir) || make_dir(dir + "/pictures") || make_dir(dir + "/fonts"))
        return -1;
    std::string audio;
    if (!is.music.empty()) {
        std::vector<unsigned char> ogg;
        double seconds = 0;
        // Music that cannot be rendered only costs the site its player, with `audio` left empty.
        // Failing to write the finished file ends the export.
        if (render_music_ogg(is.music, ogg, &seconds) != 0) {
            export_report(is.zin, 0, _("music.xm cannot be rendered: the site has no audio"));
        } else {
            if (write_bytes(dir + "/music.ogg", ogg.data(), ogg.size()))
                return -1;
            audio = "<p class=\"music\"><audio controls=\"controls\" loop=\"loop\" src=\"music.ogg\">"
                    "<a href=\"music.ogg\">music</a></audio></p>\n";
        }
    }
    // The skin's look: its text and link colours over the text area's part
    // of its page background, repeated down the page.
    std::string css = is.css + "html { background: #000; }\n"
                      "body { box-sizing: border-box; margin: 0 auto; padding: 8px 12px; color: " + is.text_color + "; background: #000";
    // The body rule is still open at this point: the background picture, if there is one, extends
    // its last declaration, and the width added further down closes it.
    if (!is.background.empty()) {
        css += " url(\"pictures/skin_background.png\") repeat-y; background-size: 100% auto";
        if (write_bytes(dir + "/pictures/skin_background.png", is.background.data(), is.background.size()))
            return -1;
    }
    // An even width, so that the centred column and its pictures stand on
    // whole pixels in a window of even width (bitmaps drawn unblurred).
    int column = is.background_w > 0 ? is.background_w + 24 : 640;
    // The 24 added to the background's width is the 12px padding on both sides, which border-box
    // counts into max-width. A background of 601 gives 625, rounded up here to 626.
    column += column & 1;
    css += "; width: 100%; max-width: " + std::to_string(column) + "px; }\n"
           "a { color: " + is.link_color + "; }\n"
           "nav.issue { border-bottom: 1px solid " + is.link_color + "; margin-bottom: 8px; }\n";
    if (write_bytes(dir + "/style.css", css.data(), css.size()))
        return -1;
    for (const export_font &f : is.fonts) {
        std::string bytes;
        if (read_file(f.path, bytes) != 0 || write_bytes(dir + "/" + f.file, bytes.data(), bytes.size()))
            return -1;
    }
    for (const export_picture &p : is.pictures)
        if (write_bytes(dir + "/" + p.file, p.bytes.data(), p.bytes.size()))
            return -1;
    for (const export_article &a : is.articles) {
        std::string page = "<!DOCTYPE html>\n<html lang=\"" + is.language + "\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>" +
                           xml_escape(a.title) + "</title>\n" + article_meta(a) + "<link rel=\"stylesheet\" href=\"style.css\"/>\n</head>\n<body>\n" +
                           "<nav class=\"issue\"><a href=\"index.html\">" + xml_escape(is.title) + "</a></nav>\n" + audio +
                           "<main>\n" + site_body(a.body) + "</main>\n</body>\n</html>\n";
        // The file name uses the same base that the links in the bodies and the index carry, so
        // the .html put in by site_body leads to these pages.
        if (write_bytes(dir + "/" + a.base + ".html", page.data(), page.size()))
            return -1;
    }
    return 0;
}
