// Tests of the issue file: the ident walk, unpacking only the first bzip2
// stream, issues made by mkzin with every compression, the common data file
// and the idents that name no file, the music module, and the ends of the
// program on an issue that does not load or a SAVE folder that cannot be written.
#include <gtest/gtest.h>
#include <unistd.h>
#include <string>
#include <vector>
#include <allegro.h>
#include <sys/wait.h>

#include "issue/datacheck.h"
#include "issue/issue.h"
#include "issue/jpeg.h"
#include "issue/mapload.h"
#include "common/config.h"
#include "issue_fixtures.h"

namespace {

// The program's folder for one test: SAVE and DATA inside, exe_path at it.
std::string make_app_dir()
{
    std::string app = make_temp_dir("issue_app");
    if (app.empty() || run_quiet("mkdir -p " + shell_quote(app + "/SAVE") + " " + shell_quote(app + "/DATA")) != 0)
        return std::string();
    snprintf(exe_path, sizeof exe_path, "%s/", app.c_str());
    return app;
}

const unsigned char music_bytes[] = {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ', 'M', 0, 1, 2, 0xFF, 0x1A};

// A folder of issue sources: the given zin.cfg text (none when empty), an
// index, two pictures, a JPEG that no decoder accepts and, unless left out,
// the music.
std::string make_issue_sources(const std::string &parent, const std::string &cfg, bool with_music = true)
{
    std::string src = parent + "/src";
    bool ok = run_quiet("mkdir -p " + shell_quote(src)) == 0;
    if (!cfg.empty())
        ok = ok && write_text(src + "/zin.cfg", cfg);
    ok = ok && write_text(src + "/index.htm", "<p>Numer pierwszy</p>\n");
    ok = ok && write_text(src + "/story.txt", "tekst");
    ok = ok && write_picture(src + "/pic.bmp", 17, 9, 24);
    ok = ok && write_picture(src + "/small.pcx", 5, 4, 8);
    const unsigned char not_jpeg[] = {0xFF, 0xD8, 0x12, 0x34, 0x56};
    ok = ok && write_file(src + "/photo.jpg", not_jpeg, sizeof not_jpeg);
    // A real baseline JPEG, made by libjpeg's encoder from a 16 by 8 picture.
    std::string ppm = "P6\n16 8\n255\n";
    for (int i = 0; i < 16 * 8; i++)
        ppm += std::string({(char)(i * 2), (char)(255 - i), (char)(i * 5)});
    ok = ok && write_text(parent + "/real.ppm", ppm);
    ok = ok && run_quiet("cjpeg -baseline -outfile " + shell_quote(src + "/real.jpg") + " " +
                         shell_quote(parent + "/real.ppm")) == 0;
    if (with_music)
        ok = ok && write_file(src + "/music.xm", music_bytes, sizeof music_bytes);
    return ok ? src : std::string();
}

// mkzin's exit status (-1 when it did not end by itself).
int mkzin_status(const std::string &args)
{
    int status = run_quiet(shell_quote(mkzin_path()) + " " + args);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The issues here hold what the reader must cope with (pictures it cannot
// decode, music that does not load): built in spite of the errors mkzin finds
// (--keep-going writes the issue and exits 1 when it found any).
bool run_mkzin(const std::string &args)
{
    int status = mkzin_status(args + " --keep-going");
    return status == 0 || status == 1;
}

class Issue : public ::testing::Test {
protected:
    std::string app;

    void SetUp() override
    {
        start_allegro_for_tests();
        register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
        reset_issue();
        app = make_app_dir();
        ASSERT_FALSE(app.empty());
    }
    void TearDown() override
    {
        reset_issue();
        run_quiet("rm -rf " + shell_quote(app));
    }
    // Builds the issue from `src` with mkzin and names it in zin_file_name.
    void use_issue(const std::string &src, int compression)
    {
        std::string zin = app + "/issue" + std::to_string(compression) + ".zin";
        // -f: issues without zin.cfg are what old tools made.
        ASSERT_TRUE(run_mkzin("-f -c" + std::to_string(compression) + " -o " + shell_quote(zin) + " " +
                              shell_quote(src)));
        snprintf(zin_file_name, sizeof zin_file_name, "%s", zin.c_str());
    }
};

std::string ident_of(const std::string &text)
{
    char ident[IDENT_SIZE];
    memset(ident, 'Z', sizeof ident);
    parse_ident((const unsigned char *)text.data(), (long)text.size(), ident);
    EXPECT_EQ(ident[IDENT_SIZE - 1], 0);
    return std::string(ident);
}

}  // namespace

TEST(IdentWalk, CountsKeywordAndQuotesAsTheProgramAlwaysHas)
{
    struct { const char *cfg; const char *ident; } cases[] = {
        {"ident = \"abc\"", "abc"},
        {"ident=\"abc\"\r\nother = \"x\"", "abc"},
        {"ident = \"myident\"", "my"},            // the letters of the keyword end the value
        {"\" ident = \"abc\"", "ident = "},       // one quote before: the keyword is the second count
        {"name = \"x\" ident = \"abc\"", ""},      // two before: the keyword is the third
        {"name = \"abc\"", ""},                    // no keyword: nothing is stored
        {"", ""},
        {"ident = \"abc", "abc"},                  // no closing quote: the data ends the walk
        {"ident", ""},
        {"xxident", ""},
    };
    for (auto &c : cases)
        EXPECT_EQ(ident_of(c.cfg), c.ident) << c.cfg;
}

TEST(IdentWalk, KeepsTheFirst31CharactersAndReadsNoFurtherThanTheData)
{
    std::string value(40, 'q');
    value[30] = 'r';
    EXPECT_EQ(ident_of("ident = \"" + value + "\""), value.substr(0, 31));
    // The object's size ends the walk even where more bytes follow in memory.
    std::string text = "ident = \"abcdef\"";
    char ident[IDENT_SIZE];
    parse_ident((const unsigned char *)text.data(), 11, ident);
    EXPECT_STREQ(ident, "ab");
}

TEST_F(Issue, IssuesMadeWithEveryCompressionLoadAndFindTheirObjects)
{
    std::string src = make_issue_sources(app, "ident = \"abc\"\n");
    ASSERT_FALSE(src.empty());
    std::string common = app + "/common";
    ASSERT_EQ(run_quiet("mkdir -p " + shell_quote(common)), 0);
    ASSERT_TRUE(write_picture(common + "/logo.bmp", 11, 3, 8));
    ASSERT_TRUE(run_mkzin("common -o " + shell_quote(app + "/DATA/abc.dat") + " " + shell_quote(common)));
    for (int c = 0; c < 3; c++) {
        SCOPED_TRACE("compression " + std::to_string(c));
        reset_issue();
        use_issue(src, c);
        unpack_issue();
        ASSERT_NE(zin_data, nullptr);
        // The name is gone at once; the plain datafile is kept mapped, its
        // text and JPEG bytes in the mapping; a packed one is read as before.
        EXPECT_FALSE(file_exists_at(app + "/" + unpacked_name(getpid())));
        EXPECT_EQ(reader_temp_files(app + "/SAVE"), "");
        long mapped_size = 0;
        const unsigned char *mapped = mapped_datafile_bytes(zin_data, &mapped_size);
        if (c == 0) {
            ASSERT_NE(mapped, nullptr);
            EXPECT_GT(mapped_size, 0);
        } else {
            EXPECT_EQ(mapped, nullptr);
        }
        for (const char *name : {"zin.cfg", "index.htm", "story.txt", "music.xm"})
            EXPECT_EQ(is_mapped_bytes(find_datafile_object(zin_data, name)->dat), c == 0) << name;
        read_ident();
        EXPECT_STREQ(ident_str, "abc");
        EXPECT_FALSE(file_exists_at(app + "/" + unpacked_name(getpid())));
        load_common_data();
        EXPECT_EQ(std::string(zin_data_file_name), app + "/DATA/abc.dat");
        ASSERT_NE(zin_data_data, nullptr);

        DATAFILE *index = find_datafile_object(zin_data, "index.htm");
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(std::string((char *)index->dat, index->size), "<p>Numer pierwszy</p>\n");
        BITMAP *pic = find_picture("pic.bmp");
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(pic->w, 17);
        EXPECT_EQ(pic->h, 9);
        ASSERT_NE(find_picture("small.pcx"), nullptr);
        BITMAP *logo = find_picture("DATA/logo.bmp");
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(logo->w, 11);
        // Missing objects, objects that are no pictures, a picture asked for
        // in the wrong file, and a JPEG that did not decode: all nothing.
        EXPECT_EQ(find_picture("nothing.bmp"), nullptr);
        EXPECT_EQ(find_picture("index.htm"), nullptr);
        EXPECT_EQ(find_picture("DATA/pic.bmp"), nullptr);
        EXPECT_EQ(find_picture("logo.bmp"), nullptr);
        DATAFILE *photo = find_datafile_object(zin_data, "photo.jpg");
        ASSERT_NE(photo, nullptr);
        EXPECT_EQ(photo->type, DAT_JPG);
        EXPECT_EQ(find_picture("photo.jpg"), nullptr);
        BITMAP *real = find_picture("real.jpg");
        ASSERT_NE(real, nullptr);
        EXPECT_EQ(real->w, 16);
        EXPECT_EQ(real->h, 8);

        char music_path[PATH_SIZE];
        ASSERT_EQ(extract_music(music_path, sizeof music_path), 1);
        EXPECT_EQ(std::string(music_path), app + "/" + music_name(getpid()));
        std::vector<unsigned char> written = read_whole(music_path);
        EXPECT_EQ(written, std::vector<unsigned char>(music_bytes, music_bytes + sizeof music_bytes));
        unlink(music_path);
    }
}

// Two issues joined by cat are two bzip2 streams: both are unpacked, as
// bzip2 -dc unpacks them, and the first datafile is the issue (Allegro
// reads a datafile by its own count of objects; what follows is not read).
TEST_F(Issue, BothOfTwoBzip2StreamsAreUnpackedAndTheFirstDatafileIsTheIssue)
{
    std::string src = make_issue_sources(app, "ident = \"one\"");
    ASSERT_FALSE(src.empty());
    use_issue(src, 0);
    std::string first = zin_file_name;
    std::string second_src = app + "/second";
    ASSERT_EQ(run_quiet("mkdir -p " + shell_quote(second_src)), 0);
    ASSERT_TRUE(write_text(second_src + "/index.htm", "<p>the other issue</p>"));
    std::string second = app + "/second.zin";
    ASSERT_TRUE(run_mkzin("-f -o " + shell_quote(second) + " " + shell_quote(second_src)));
    std::string both = app + "/both.zin";
    ASSERT_EQ(run_quiet("cat " + shell_quote(first) + " " + shell_quote(second) + " > " + shell_quote(both)), 0);
    std::string expected = app + "/both.dat";
    ASSERT_EQ(run_quiet("bzip2 -dc " + shell_quote(both) + " > " + shell_quote(expected)), 0);
    std::string first_alone = app + "/first.dat";
    ASSERT_EQ(run_quiet("bzip2 -dc " + shell_quote(first) + " > " + shell_quote(first_alone)), 0);
    ASSERT_GT(read_whole(expected).size(), read_whole(first_alone).size());
    snprintf(zin_file_name, sizeof zin_file_name, "%s", both.c_str());

    unpack_issue();
    ASSERT_NE(zin_data, nullptr);
    // What was unpacked is the mapped file.
    long size = 0;
    const unsigned char *mapped = mapped_datafile_bytes(zin_data, &size);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(mapped, mapped + size), read_whole(expected));
    DATAFILE *index = find_datafile_object(zin_data, "index.htm");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(std::string((char *)index->dat, index->size), "<p>Numer pierwszy</p>\n");
}

TEST_F(Issue, AnIssueNamedByARelativePathLoads)
{
    std::string src = make_issue_sources(app, "ident = \"rel\"");
    ASSERT_FALSE(src.empty());
    use_issue(src, 2);
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(app.c_str()), 0);
    snprintf(zin_file_name, sizeof zin_file_name, "issue2.zin");
    unpack_issue();
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_NE(zin_data, nullptr);
    read_ident();
    EXPECT_STREQ(ident_str, "rel");
}

TEST_F(Issue, WithoutMusicNothingIsWritten)
{
    std::string src = make_issue_sources(app, "ident = \"abc\"", false);
    ASSERT_FALSE(src.empty());
    use_issue(src, 1);
    unpack_issue();
    ASSERT_NE(zin_data, nullptr);
    read_ident();
    EXPECT_STREQ(ident_str, "abc");
    EXPECT_FALSE(file_exists_at(app + "/" + unpacked_name(getpid())));
    char music_path[PATH_SIZE] = "";
    EXPECT_EQ(extract_music(music_path, sizeof music_path), 0);
    EXPECT_FALSE(file_exists_at(app + "/" + music_name(getpid())));
}

namespace {

// A datafile written byte by byte: objects of a type the tools would never
// give those names (a bitmap called "music.xm").
struct raw_object {
    const char *type;   // four characters
    std::string name, body;
};

std::string be32(uint32_t v)
{
    return std::string({(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v});
}

std::string raw_datafile(const std::vector<raw_object> &objects)
{
    std::string d = "slh.ALL." + be32((uint32_t)objects.size());
    for (const raw_object &o : objects) {
        d += "propNAME" + be32((uint32_t)o.name.size()) + o.name;
        d += std::string(o.type, 4) + be32((uint32_t)o.body.size()) + be32((uint32_t)o.body.size()) + o.body;
    }
    return d;
}

std::string bitmap8(unsigned w, unsigned h)
{
    return std::string({0, 8, (char)(w >> 8), (char)w, (char)(h >> 8), (char)h}) + std::string((size_t)w * h, 'p');
}

}  // namespace

// One rule for "zin.cfg", "music.xm" and articles: an object of a structured
// type (whose size counts the file's bytes, not the structure Allegro made)
// is never read as bytes; any other type is the bytes Allegro read for it.
TEST_F(Issue, StructuredObjectsAreNeverBytesAndEveryOtherTypeIs)
{
    const unsigned char not_jpeg[] = {0xFF, 0xD8, 0x12, 0x34};
    struct {
        const char *what;
        std::vector<raw_object> objects;
        bool has_cfg, has_music;
    } cases[] = {
        {"binary data", {{"DATA", "zin.cfg", "ident = \"ok\""}, {"DATA", "music.xm", "Extended M"}}, true, true},
        {"text and module types", {{"TXT ", "zin.cfg", "ident = \"ok\""}, {"XM  ", "music.xm", "Extended M"}}, true, true},
        {"a type of no tool", {{"ZZZZ", "zin.cfg", "ident = \"ok\""}, {"FLI ", "music.xm", "Extended M"}}, true, true},
        {"palette called music.xm",
         {{"DATA", "zin.cfg", "ident = \"ok\""}, {"PAL ", "music.xm", std::string(1024, '\x01')}}, true, false},
        {"nested datafile called zin.cfg",
         {{"FILE", "zin.cfg", std::string("\0\0\0\0", 4)}, {"DATA", "music.xm", "Extended M"}},
         false, true},
        {"bitmap called music.xm",
         {{"DATA", "zin.cfg", "ident = \"ok\""}, {"BMP ", "music.xm", bitmap8(1500, 1500)}}, true, false},
        {"refused JPEG called music.xm",
         {{"DATA", "zin.cfg", "ident = \"ok\""}, {"JPG ", "music.xm", std::string((const char *)not_jpeg, 4)}},
         true, false},
        {"bitmap called zin.cfg", {{"BMP ", "zin.cfg", bitmap8(40, 30)}}, false, false},
        {"refused JPEG called zin.cfg", {{"JPG ", "zin.cfg", "ident = \"x\""}}, false, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset_issue();
        std::string path = app + "/raw.dat";
        std::string bytes = raw_datafile(c.objects);
        ASSERT_TRUE(write_file(path, bytes.data(), bytes.size()));
        zin_data = load_checked_datafile(path.c_str());
        ASSERT_NE(zin_data, nullptr);
        EXPECT_EQ(find_binary_object(zin_data, "zin.cfg") != nullptr, c.has_cfg);
        if (c.has_cfg) {
            read_ident();
            EXPECT_STREQ(ident_str, "ok");
        }
        char music_path[PATH_SIZE] = "";
        EXPECT_EQ(extract_music(music_path, sizeof music_path), c.has_music ? 1 : 0);
        EXPECT_EQ(file_exists_at(app + "/" + music_name(getpid())), c.has_music);
        if (c.has_music)
            EXPECT_EQ(read_whole(app + "/" + music_name(getpid())).size(), 10u);
        unlink((app + "/" + music_name(getpid())).c_str());
    }
    EXPECT_EQ(find_binary_object(nullptr, "zin.cfg"), nullptr);
}

TEST_F(Issue, AnIdentWithAPathOrDriveOpensNoFileWhereItWouldLead)
{
    // A real datafile at every place the idents below would reach.
    std::string common = app + "/common";
    ASSERT_EQ(run_quiet("mkdir -p " + shell_quote(common) + " " + shell_quote(app + "/DATA/sub")), 0);
    ASSERT_TRUE(write_picture(common + "/logo.bmp", 4, 4, 8));
    std::string planted = app + "/planted.dat";
    ASSERT_TRUE(run_mkzin("common -o " + shell_quote(planted) + " " + shell_quote(common)));
    const char *targets[] = {"DATA/plain.dat", "x.dat", "DATA/sub/x.dat", "DATA/c:x.dat", "DATA/a\\b.dat",
                             "DATA/d#e.dat"};
    for (const char *t : targets)
        ASSERT_EQ(run_quiet("cp " + shell_quote(planted) + " " + shell_quote(app + "/" + t)), 0) << t;

    struct { const char *ident; bool loads; } cases[] = {
        {"plain", true}, {"../x", false}, {"sub/x", false}, {"c:x", false}, {"a\\b", false}, {"d#e", false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.ident);
        reset_issue();
        snprintf(ident_str, sizeof ident_str, "%s", c.ident);
        load_common_data();
        EXPECT_EQ(std::string(zin_data_file_name), app + "/DATA/" + c.ident + ".dat");
        EXPECT_EQ(zin_data_data != nullptr, c.loads);
        if (c.loads)
            EXPECT_NE(find_picture("DATA/logo.bmp"), nullptr);
        else
            EXPECT_EQ(find_picture("DATA/logo.bmp"), nullptr);
    }
}

// ---- the program's ends ----

namespace {

// Runs unpack_issue in a child; the message box text arrives on stdout or
// stderr without a display, so both go to `log`.
void unpack_in_child(const std::string &log)
{
    freopen(log.c_str(), "w", stdout);
    dup2(fileno(stdout), 2);
    unpack_issue();
    exit(0);
}

std::string read_text(const std::string &path)
{
    std::vector<unsigned char> b = read_whole(path);
    return std::string(b.begin(), b.end());
}

}  // namespace

TEST_F(Issue, AnIssueThatDoesNotLoadEndsWithTheMessageAndLeavesNoTemporaryFile)
{
    ::testing::FLAGS_gtest_death_test_style = "fast";
    std::string src = make_issue_sources(app, "ident = \"abc\"");
    ASSERT_FALSE(src.empty());
    use_issue(src, 0);
    std::string good = zin_file_name;
    std::vector<unsigned char> packed = read_whole(good);
    std::vector<unsigned char> half(packed.begin(), packed.begin() + packed.size() / 2);
    ASSERT_TRUE(write_file(app + "/truncated.zin", half.data(), half.size()));
    ASSERT_TRUE(write_text(app + "/plain.zin", "this is no bzip2 file"));
    ASSERT_EQ(run_quiet("echo 'no datafile inside' | bzip2 -c > " + shell_quote(app + "/text.zin")), 0);
    // A datafile whose object count lies, packed like an issue.
    const unsigned char lying[] = {'s', 'l', 'h', '.', 'A', 'L', 'L', '.', 0, 0, 0, 9};
    ASSERT_TRUE(write_file(app + "/lying.dat", lying, sizeof lying));
    ASSERT_EQ(run_quiet("bzip2 -c " + shell_quote(app + "/lying.dat") + " > " + shell_quote(app + "/lying.zin")), 0);

    const char *issues[] = {"missing.zin", "truncated.zin", "plain.zin", "text.zin", "lying.zin"};
    for (const char *name : issues) {
        SCOPED_TRACE(name);
        snprintf(zin_file_name, sizeof zin_file_name, "%s/%s", app.c_str(), name);
        std::string log = app + "/log.txt";
        EXPECT_EXIT(unpack_in_child(log), ::testing::ExitedWithCode(1), "");
        EXPECT_NE(read_text(log).find("Cannot open the issue: "), std::string::npos) << read_text(log);
        EXPECT_EQ(reader_temp_files(app + "/SAVE"), "");
    }
}

namespace {

// unpack_issue and read_ident in a child, as the start-up runs them.
void open_in_child(const std::string &log)
{
    freopen(log.c_str(), "w", stdout);
    dup2(fileno(stdout), 2);
    unpack_issue();
    read_ident();
    exit(0);
}

}  // namespace

// Every way an issue is refused: the message box, one line on standard error
// with the file and the reason, no temporary file left.
TEST_F(Issue, ARefusedIssueNamesItsFileAndTheReason)
{
    ::testing::FLAGS_gtest_death_test_style = "fast";
    std::string src = make_issue_sources(app, "ident = \"abc\"");
    ASSERT_FALSE(src.empty());
    use_issue(src, 0);
    std::vector<unsigned char> packed = read_whole(zin_file_name);
    ASSERT_TRUE(write_file(app + "/cut.zin", packed.data(), packed.size() / 2));
    ASSERT_TRUE(write_text(app + "/plain.zin", "this is no bzip2 file"));
    ASSERT_EQ(run_quiet("echo 'no datafile inside' | bzip2 -c > " + shell_quote(app + "/text.zin")), 0);
    std::string cfg_bitmap = raw_datafile({{"BMP ", "zin.cfg", bitmap8(8, 8)}, {"DATA", "index.htm", "x"}});
    std::string huge = raw_datafile({{"DATA", "zin.cfg", "ident = \"a\""}, {"BMP ", "big", bitmap8(23200, 724)}});
    struct { const char *name; std::string bytes; } packed_by_us[] = {
        {"cfg_bitmap", cfg_bitmap}, {"huge", huge},
    };
    for (auto &p : packed_by_us) {
        std::string dat = app + "/" + p.name + ".dat";
        ASSERT_TRUE(write_file(dat, p.bytes.data(), p.bytes.size()));
        ASSERT_EQ(run_quiet("bzip2 -c " + shell_quote(dat) + " > " + shell_quote(app + "/" + p.name + ".zin")), 0);
    }
    struct { const char *file, *reason; } cases[] = {
        {"missing.zin", "no such file"},
        {"cut.zin", "cut short"},
        {"plain.zin", "not a bzip2 file"},
        {"text.zin", "bad datafile"},
        {"cfg_bitmap.zin", "no zin.cfg"},
        {"huge.zin", "too large"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.file);
        snprintf(zin_file_name, sizeof zin_file_name, "%s/%s", app.c_str(), c.file);
        std::string log = app + "/log.txt";
        EXPECT_EXIT(open_in_child(log), ::testing::ExitedWithCode(1), "");
        std::string text = read_text(log);
        EXPECT_NE(text.find("Cannot open the issue: " + std::string(c.reason) + "."), std::string::npos) << text;
        EXPECT_NE(text.find("Paginor: " + std::string(zin_file_name) + ": " + c.reason + "\n"), std::string::npos)
            << text;
        EXPECT_EQ(reader_temp_files(app + "/SAVE"), "");
    }
}

// An issue without any "zin.cfg" opens with an empty ident: one line on
// standard error, no common data file (not even a DATA/.dat that is there).
TEST_F(Issue, AnIssueWithoutZinCfgOpensWithAnEmptyIdentAndOneLine)
{
    std::string src = make_issue_sources(app, "");
    ASSERT_FALSE(src.empty());
    ASSERT_TRUE(run_mkzin("-f -o " + shell_quote(app + "/nocfg.zin") + " " + shell_quote(src)));
    std::string common = app + "/common";
    ASSERT_EQ(run_quiet("mkdir -p " + shell_quote(common) + " " + shell_quote(app + "/DATA")), 0);
    ASSERT_TRUE(write_picture(common + "/logo.bmp", 4, 4, 8));
    ASSERT_TRUE(run_mkzin("common -o " + shell_quote(app + "/DATA/.dat") + " " + shell_quote(common)));
    snprintf(zin_file_name, sizeof zin_file_name, "%s/nocfg.zin", app.c_str());
    std::string log = app + "/stderr.txt";
    fflush(stderr);
    int saved = dup(2);
    FILE *f = fopen(log.c_str(), "w");
    ASSERT_NE(f, nullptr);
    dup2(fileno(f), 2);
    unpack_issue();
    ASSERT_NE(zin_data, nullptr);
    read_ident();
    load_common_data();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    fclose(f);
    EXPECT_STREQ(ident_str, "");
    EXPECT_EQ(zin_data_data, nullptr);
    EXPECT_NE(find_datafile_object(zin_data, "index.htm"), nullptr);
    EXPECT_EQ(read_text(log), "Paginor: " + std::string(zin_file_name) +
                                  " has no zin.cfg: opened with an empty ident, without common data\n");
    EXPECT_EQ(reader_temp_files(app + "/SAVE"), "");
}

TEST_F(Issue, ASaveFolderThatCannotBeWrittenEndsBeforeTheIssueIsRead)
{
    ::testing::FLAGS_gtest_death_test_style = "fast";
    std::string src = make_issue_sources(app, "ident = \"abc\"");
    ASSERT_FALSE(src.empty());
    use_issue(src, 0);
    ASSERT_EQ(run_quiet("rm -rf " + shell_quote(app + "/SAVE")), 0);
    std::string log = app + "/log.txt";
    EXPECT_EXIT(unpack_in_child(log), ::testing::ExitedWithCode(1), "");
    std::string text = read_text(log);
    EXPECT_NE(text.find("Paginor: Cannot write in the SAVE folder: No such file or directory.\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Cannot open the issue"), std::string::npos) << text;
}

// ---- the issue-building tool ----

TEST_F(Issue, MkzinKeepsTheGivenOrderTypesAndSkipsWhatIsNoObject)
{
    std::string src = make_issue_sources(app, "ident = \"ord\"");
    ASSERT_FALSE(src.empty());
    ASSERT_TRUE(write_text(src + "/README", "not part of the issue"));
    ASSERT_TRUE(write_text(app + "/order.txt", "music.xm\nindex.htm\n\npic.bmp\n"));
    std::string zin = app + "/ordered.zin";
    ASSERT_TRUE(run_mkzin("-c1 -l " + shell_quote(app + "/order.txt") + " -o " + shell_quote(zin) + " " +
                          shell_quote(src)));
    snprintf(zin_file_name, sizeof zin_file_name, "%s", zin.c_str());
    unpack_issue();
    ASSERT_NE(zin_data, nullptr);
    // The listed objects first, in the list's order, then the rest by name.
    struct { const char *name; int type; } expect[] = {
        {"music.xm", DAT_DATA}, {"index.htm", DAT_DATA}, {"pic.bmp", DAT_BITMAP}, {"photo.jpg", DAT_JPG},
        {"real.jpg", DAT_JPG}, {"small.pcx", DAT_BITMAP}, {"story.txt", DAT_DATA}, {"zin.cfg", DAT_DATA},
    };
    int n = 0;
    while (zin_data[n].type != DAT_END)
        n++;
    ASSERT_EQ(n, (int)(sizeof expect / sizeof *expect));
    for (int i = 0; i < n; i++) {
        EXPECT_STREQ(get_datafile_property(&zin_data[i], DAT_NAME), expect[i].name) << i;
        EXPECT_EQ(zin_data[i].type, expect[i].type) << expect[i].name;
    }
    // A list naming a file that is not there, and names dat would misread,
    // are refused before anything is written.
    ASSERT_TRUE(write_text(app + "/bad_order.txt", "nothing.htm\n"));
    std::string refused = app + "/refused.zin";
    EXPECT_EQ(mkzin_status("--keep-going -l " + shell_quote(app + "/bad_order.txt") + " -o " + shell_quote(refused) +
                           " " + shell_quote(src)),
              1);
    EXPECT_FALSE(file_exists_at(refused));
    ASSERT_TRUE(write_text(src + "/a=b.htm", "x"));
    EXPECT_EQ(mkzin_status("--keep-going -o " + shell_quote(refused) + " " + shell_quote(src)), 1);
    EXPECT_FALSE(file_exists_at(refused));
}

// Readers sharing one SAVE folder: each unpacks to a file of its own, and the
// start-up deletes only the temporary files of readers that have ended. The
// files of a live process, the old fixed names and names that only look
// alike stay.
TEST_F(Issue, UnpackingDeletesOnlyTheTemporaryFilesOfEndedReaders)
{
    std::string src = make_issue_sources(app, "ident = \"abc\"\n");
    ASSERT_FALSE(src.empty());
    use_issue(src, 1);
    // A process that has ended and been reaped: its id is free.
    fflush(NULL);
    pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    int status;
    ASSERT_EQ(waitpid(ended, &status, 0), ended);
    pid_t live = getppid();
    std::string save = app + "/SAVE/";
    const std::string kept[] = {
        unpacked_name(live), music_name(live),
        "SAVE/datazin.tmp", "SAVE/tmp.xm",
        "SAVE/datazin.12ab.tmp", "SAVE/datazin." + std::to_string(ended) + ".tmp.bak",
        "SAVE/datazin.0" + std::to_string(ended) + ".tmp",
    };
    const std::string deleted[] = { unpacked_name(ended), music_name(ended) };
    for (const std::string &name : kept)
        ASSERT_TRUE(write_text(app + "/" + name, "x")) << name;
    for (const std::string &name : deleted)
        ASSERT_TRUE(write_text(app + "/" + name, "x")) << name;
    unpack_issue();
    ASSERT_NE(zin_data, nullptr);
    EXPECT_EQ(read_whole(app + "/" + unpacked_name(live)), read_whole(app + "/" + music_name(live)))
        << "a live reader's file was changed";
    // This reader's own file has lost its name already.
    EXPECT_FALSE(file_exists_at(app + "/" + unpacked_name(getpid())));
    for (const std::string &name : kept)
        EXPECT_TRUE(file_exists_at(app + "/" + name)) << name << " was deleted";
    for (const std::string &name : deleted)
        EXPECT_FALSE(file_exists_at(app + "/" + name)) << name << " stayed behind";
    read_ident();
    EXPECT_FALSE(file_exists_at(app + "/" + unpacked_name(getpid())));
    for (const std::string &name : kept)
        unlink((app + "/" + name).c_str());
    EXPECT_EQ(reader_temp_files(save), "");
}
