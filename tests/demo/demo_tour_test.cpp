// tests/demo/demo_tour_test.cpp - the demo issue as a reader meets it: the
// real reader under Xvfb opens it, every article is reached by clicking links
// from the index, and each one on screen is what the text engine itself draws
// for it (so a missing picture, font or letter would show); back, forward and
// the index button work across it, and its music plays.
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <math.h>

#include <algorithm>
#include <map>
#include <set>

#include <allegro.h>
#include <alfont.h>

#include "engine.h"
#include "session.h"
#include "issue/datacheck.h"
#include "issue/fonts.h"
#include "issue/issue.h"
#include "issue/jpeg.h"
#include "common/config.h"
#include "common/visits.h"
#include "common/screen.h"
#include "skin/skin.h"
#include "text/compiler.h"
#include "text/layout.h"
#include "text/render.h"
#include "text/stream.h"

static const std::string app = PAGINOR_APP_DIR;


static int start_engine(void)
{
    return engine_open(app + "/demo.zin", app + "/DATA/paginor.dat", 1);
}

static const article_view &view_of(const std::string &name) { return engine_view(name); }
static double match(const rgb_image *img, const article_view &v) { return engine_match(img, v); }
static int link_point(const link_entry &l, int *x, int *y) { return engine_link_point(l, x, y); }

class DemoTour : public ReaderTest {
protected:
    std::string recording;

    void SetUp() override
    {
        ReaderTest::SetUp();
        ASSERT_TRUE(start_engine()) << "the demo issue does not load in the text engine";
    }
    int shows(const std::string &name, int timeout_ms = 4000)
    {
        const article_view &v = view_of(name);
        return wait_for_screen(&xs, &shot, [&](const rgb_image *img) { return match(img, v) > 0.995; },
                               timeout_ms);
    }
    void away() { move_pointer(&xs, 450, 40); }
    // A click whose pointer leaves at once: a button still held over the new
    // article would follow whatever link lies under the pointer there too.
    void press_at(int x, int y)
    {
        move_pointer(&xs, x, y);
        sleep_ms(120);
        button_down(&xs, 1);
        sleep_ms(50);
        away();
        sleep_ms(50);
        button_up(&xs, 1);
    }
    void open_demo()
    {
        recording = tree.root + "demo.raw";
        ASSERT_TRUE(start_reader(&reader, &tree, &xs, { app + "/demo.zin" },
                                 { "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + recording }));
        away();
        int shown = 0;
        for (int i = 0; i < 20 && !shown; i++) {
            // Through the intro picture with a key the reader loop does not
            // take: a tap that comes after the index showed changes nothing
            // (Space would scroll it away on a slow machine).
            key_tap(&xs, XK_x);
            shown = shows("index.htm", 500);
        }
        ASSERT_TRUE(shown) << "the demo's index did not appear as the engine draws it";
    }
};

TEST_F(DemoTour, EveryArticleIsReachedFromTheIndexAndDrawnWhole)
{
    prepare(24);
    open_demo();
    // Every article of the issue must be reachable.
    std::set<std::string> all;
    for (DATAFILE *d = zin_data; d->type != DAT_END; d++) {
        std::string n = upper(get_datafile_property(d, DAT_NAME));
        if (d->type == DAT_DATA && n != "ZIN.CFG" && n != "MUSIC.XM")
            all.insert(n);
    }
    // Breadth first over the links, each taken from the article where it
    // stands visible at the top; the index button goes back to the start.
    std::map<std::string, std::pair<std::string, link_entry>> via;   // article -> (from, link)
    std::vector<std::string> order = { "INDEX.HTM" };
    std::set<std::string> seen = { "INDEX.HTM" };
    for (size_t i = 0; i < order.size(); i++)
        for (const link_entry &l : view_of(order[i]).links) {
            int x, y;
            std::string to = upper(l.name);
            if (!seen.count(to) && link_point(l, &x, &y) && all.count(to)) {
                seen.insert(to);
                via[to] = { order[i], l };
                order.push_back(to);
            }
        }
    EXPECT_EQ(seen, all) << "articles no visible link leads to";
    for (size_t i = 1; i < order.size(); i++) {
        // The path from the index to this article.
        std::vector<const link_entry *> path;
        for (std::string at = order[i]; at != "INDEX.HTM"; at = via[at].first)
            path.insert(path.begin(), &via[at].second);
        press_at(619, 21);   // index
        ASSERT_TRUE(shows("index.htm")) << "the index button did not bring the index back";
        std::string at = "INDEX.HTM";
        for (const link_entry *l : path) {
            int x, y;
            link_point(*l, &x, &y);
            press_at(x, y);
            at = upper(l->name);
            ASSERT_TRUE(shows(at)) << at << " is not drawn as the engine draws it (clicked at " << x << "," << y << ")";
        }
    }
    EXPECT_EQ(quit_with_esc(), 0);
    // The music played: the recording is not silent.
    std::string raw = read_file(recording);
    size_t loud = 0;
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
        loud += abs((int16_t)((unsigned char)raw[i] | ((unsigned char)raw[i + 1] << 8))) > 256;
    EXPECT_GT(loud, (size_t)44100) << "the demo's music did not play";
}

TEST_F(DemoTour, BackForwardAndIndexAcrossTheIssue)
{
    prepare(24);
    open_demo();
    const char *steps[] = { "EDITOR.HTM", "FONTS.HTM" };
    std::string at = "INDEX.HTM";
    for (const char *to : steps) {
        const link_entry *found = NULL;
        for (const link_entry &l : view_of(at).links) {
            int x, y;
            if (upper(l.name) == to && link_point(l, &x, &y)) {
                found = &l;
                break;
            }
        }
        ASSERT_TRUE(found) << "no visible link from " << at << " to " << to;
        int x, y;
        link_point(*found, &x, &y);
        press_at(x, y);
        ASSERT_TRUE(shows(to)) << to;
        at = to;
    }
    const int back_x = 300, back_y = 436, forward_x = 361, forward_y = 436;   // the shipped skin's arrows
    press_at(back_x, back_y);
    EXPECT_TRUE(shows("editor.htm")) << "back";
    press_at(back_x, back_y);
    EXPECT_TRUE(shows("index.htm")) << "back twice";
    press_at(forward_x, forward_y);
    EXPECT_TRUE(shows("editor.htm")) << "forward";
    press_at(619, 21);
    EXPECT_TRUE(shows("index.htm")) << "index";
    // The index button forgot the history: back and forward do nothing now.
    press_at(back_x, back_y);
    press_at(forward_x, forward_y);
    sleep_ms(300);
    EXPECT_TRUE(shows("index.htm", 500));
    EXPECT_EQ(quit_with_esc(), 0);
}

// Contains the 6x6 block of `pic` around its middle, pixel for pixel.
static int page_holds_picture(BITMAP *page, BITMAP *pic)
{
    int px = pic->w / 2 - 3, py = pic->h / 2 - 3;
    for (int y = 0; y + 6 <= page->h; y++)
        for (int x = 0; x + 6 <= page->w; x++) {
            int ok = 1;
            for (int j = 0; j < 6 && ok; j++)
                for (int i = 0; i < 6 && ok; i++)
                    ok = getpixel(page, x + i, y + j) == getpixel(pic, px + i, py + j);
            if (ok)
                return 1;
        }
    return 0;
}

// Every picture an article names is in the issue or the common data file,
// decodes, and is drawn: each article is drawn whole into a tall page.
TEST(DemoPictures, EveryPictureIsFoundAndDrawn)
{
    ASSERT_TRUE(start_engine());
    int checked = 0;
    for (DATAFILE *d = zin_data; d->type != DAT_END; d++) {
        std::string name = get_datafile_property(d, DAT_NAME);
        if (d->type != DAT_DATA || name == "zin.cfg" || name == "music.xm")
            continue;
        std::string markup((const char *)d->dat, d->size);
        std::vector<std::string> pictures;
        for (size_t at = markup.find(" SRC=\""); at != std::string::npos; at = markup.find(" SRC=\"", at + 1)) {
            if (markup.rfind("&lt;", at) != std::string::npos && markup.rfind("&lt;", at) > markup.rfind("<", at))
                continue;   // markup shown as text
            size_t end = markup.find('"', at + 6);
            pictures.push_back(markup.substr(at + 6, end - at - 6));
        }
        if (pictures.empty())
            continue;
        release_compiled_text();
        links_level_nr = links_level_history_nr = 0;
        compile_text(name.c_str());
        BITMAP *page = create_bitmap(text_area_w, 2000);
        clear_to_color(page, makecol(1, 2, 3));
        text_area_bitmap = page;
        reset_renderer();
        display_text();
        for (const std::string &p : pictures) {
            BITMAP *pic = find_picture(upper(p).c_str());
            ASSERT_TRUE(pic) << name << ": picture " << p << " not found or not decoded";
            EXPECT_TRUE(page_holds_picture(page, pic)) << name << ": picture " << p << " is not drawn";
            checked++;
        }
        destroy_bitmap(page);
    }
    EXPECT_GE(checked, 5) << "the demo should show pictures of every kind";
}

// How the installed reader is started: the prefix's folder name, and either
// the starter with these arguments from the working folder, or the desktop
// entry (as a file manager does, with a PATH that lacks the prefix's bin
// folder) with these files.
struct installed_start {
    const char *label;
    std::string prefix;
    int from_desktop_entry;
    std::vector<std::string> args;
};

// The Exec line the desktop entry must hold for a starter at `path`: the
// path in double quotes, with the escapes quoting and the string value need.
static std::string desktop_exec(const std::string &path)
{
    std::string quoted;
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        else if (c == '\\')
            quoted += "\\\\\\";
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return "Exec=\"" + quoted + "\" %f\n";
}

// Every file under `folder` (links too) with its size and time, one a
// line, sorted: what a run may not change.
static std::string listing(const std::string &folder, const std::string &out)
{
    run_command({ "sh", "-c", "cd \"$1\" && find . -printf '%p %y %s %T@\\n' | LC_ALL=C sort", "sh", folder }, "", out);
    return read_file(out);
}

// The files under `folder`, as paths relative to it, sorted.
static std::vector<std::string> files_under(const std::string &folder, const std::string &out)
{
    remove(out.c_str());
    run_command({ "sh", "-c", "cd \"$1\" && find . ! -type d | LC_ALL=C sort", "sh", folder }, "", out);
    std::vector<std::string> files;
    std::string text = read_file(out), line;
    for (char c : text) {
        if (c != '\n') {
            line += c;
            continue;
        }
        files.push_back(line.substr(0, 2) == "./" ? line.substr(2) : line);
        line.clear();
    }
    return files;
}

class Installed : public DemoTour, public ::testing::WithParamInterface<installed_start> {
protected:
    std::string prefix, home, elsewhere, run_dir;
    reader_proc reader_proc_of_tree = { -1, 0, 0, "", "" };

    void install(const std::string &name)
    {
        prefix = tree.root + name;
        home = tree.root + "home";
        elsewhere = tree.root + "elsewhere";
        run_dir = tree.root + "run";
        ASSERT_EQ(run_command({ "cmake", "--install", PAGINOR_BINARY_DIR, "--prefix", prefix }, "",
                              tree.root + "install.log", 120000), 0) << read_file(tree.root + "install.log");
        ASSERT_EQ(run_command({ "mkdir", "-p", home, elsewhere, run_dir }), 0);
        ASSERT_EQ(chmod(run_dir.c_str(), 0700), 0);
    }
    // Starts `argv` from the folder `elsewhere` with a home of its own and
    // no XDG folders named but the runtime folder, as a user's session has.
    pid_t start_installed(std::vector<std::string> argv)
    {
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(elsewhere.c_str()) != 0)
                _exit(126);
            setenv("HOME", home.c_str(), 1);
            for (const char *v : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                                   "XDG_DOCUMENTS_DIR", "TMPDIR" })
                unsetenv(v);
            setenv("XDG_RUNTIME_DIR", run_dir.c_str(), 1);
            setenv("PATH", "/usr/bin:/bin", 1);
            setenv("DISPLAY", xs.name, 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            std::vector<char *> args;
            for (std::string &a : argv)
                args.push_back(&a[0]);
            args.push_back(NULL);
            execv(args[0], args.data());
            _exit(127);
        }
        return pid;
    }
    int through_intro(void)
    {
        int shown = 0;
        for (int i = 0; i < 20 && !shown; i++) {
            key_tap(&xs, XK_x);
            shown = shows("index.htm", 500);
        }
        return shown;
    }
    // The installed reader's process (the desktop entry's is not this
    // test's child), found by its program's path; 0 when none runs.
    int reader_left(void)
    {
        std::string out = tree.root + "pgrep.out";
        remove(out.c_str());
        run_command({ "pgrep", "-f", "^" + prefix + "/bin/paginor" }, "", out);
        int left = atoi(read_file(out).c_str());
        std::string stat = left > 0 ? read_file("/proc/" + std::to_string(left) + "/stat") : "";
        size_t close = stat.rfind(')');
        return close != std::string::npos && stat.compare(close, 4, ") Z ") != 0 ? left : 0;
    }
    // Esc until the reader ends; its exit status, or -1.
    int quit(pid_t pid)
    {
        int status = -1, gone = 0;
        for (int i = 0; i < 30 && !gone; i++) {
            key_tap(&xs, XK_Escape);
            sleep_ms(200);
            if (status == -1 && waitpid(pid, &status, WNOHANG) != pid)
                status = -1;
            gone = status != -1 && !reader_left();
        }
        if (status == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        if (int left = reader_left())
            kill(left, SIGKILL);
        return gone ? status : -1;
    }
};

// The installed reader: `cmake --install` into a fresh prefix, started from
// another working folder with a home of its own, opens the demo: named by a
// relative path, through the desktop entry, or with options and no issue at
// all (the reader then opens the shared demo). The reader runs from the
// prefix itself: no executable is copied, nothing is written into the home
// outside the XDG folders.
TEST_P(Installed, ReaderOpensTheDemoFromAnyFolder)
{
    const installed_start &c = GetParam();
    prepare(24);
    install(c.prefix);
    if (HasFatalFailure())
        return;
    std::string entry = prefix + "/share/applications/paginor.desktop";
    ASSERT_EQ(run_command({ "desktop-file-validate", entry }), 0);
    std::string entry_text = read_file(entry);
    EXPECT_NE(entry_text.find(desktop_exec(prefix + "/bin/paginor")), std::string::npos) << entry_text;
    ASSERT_TRUE(file_exists(prefix + "/share/mime/packages/paginor-zin.xml"));
    EXPECT_FALSE(file_exists(prefix + "/lib/paginor/paginor")) << "a second copy of the reader";
    // The demo named by a path relative to the working folder.
    ASSERT_EQ(run_command({ "cp", prefix + "/share/paginor/demo.zin", elsewhere + "/my issue.zin" }), 0);
    std::vector<std::string> argv;
    if (c.from_desktop_entry)
        argv = { "/usr/bin/gio", "launch", entry };
    else
        argv = { prefix + "/bin/paginor" };
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    pid_t pid = start_installed(argv);
    ASSERT_GE(pid, 0);
    EXPECT_TRUE(through_intro()) << "the installed reader did not open the demo";
    int status = quit(pid);
    EXPECT_NE(status, -1) << "the reader did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Nothing of the reader's in the home but its XDG folders, and no file
    // left in the runtime folder.
    for (const std::string &f : files_under(home, tree.root + "home.list"))
        EXPECT_TRUE(f.rfind(".config/paginor/", 0) == 0 || f.rfind(".local/state/paginor/", 0) == 0) << f;
    EXPECT_TRUE(files_under(run_dir, tree.root + "run.list").empty()) << files_under(run_dir, tree.root + "run.list")[0];
}

// One user's run of the installed reader: the issue unpacks into memory (a
// memfd, no file), a bookmark goes to $XDG_STATE_HOME, the window mode to
// $XDG_CONFIG_HOME, the saved article into ~/Paginor with the notice naming
// it; a second start finds the bookmark, and a second save takes a new name
// instead of writing over the first. The prefix is unchanged by it all.
TEST_F(Installed, EachUsersFilesGoToTheirOwnFoldersAndThePrefixStaysUnchanged)
{
    prepare(24);
    install("prefix");
    if (HasFatalFailure())
        return;
    std::string before = listing(prefix, tree.root + "before.list");
    std::string docs = home + "/Paginor/";
    for (int start = 0; start < 2; start++) {
        SCOPED_TRACE(start ? "second start" : "first start");
        pid_t pid = start_installed({ prefix + "/bin/paginor" });
        ASSERT_GE(pid, 0);
        ASSERT_TRUE(through_intro()) << "the installed reader did not open the demo";
        int reader = reader_left();
        ASSERT_GT(reader, 0);
        EXPECT_TRUE(files_under(run_dir, tree.root + "run.list").empty());
        if (start == 0) {
            key_down(&xs, XK_Control_L);
            key_tap(&xs, XK_d);
            key_up(&xs, XK_Control_L);
            EXPECT_TRUE(wait_until([&] { return file_exists(home + "/.local/state/paginor/bookmarks.cfg"); }, 3000));
            // The window mode, kept when the reader ends.
            key_tap(&xs, XK_F11);
            sleep_ms(300);
        } else {
            // The bookmark of the first start is in the list.
            key_down(&xs, XK_Control_L);
            key_tap(&xs, XK_b);
            key_up(&xs, XK_Control_L);
            EXPECT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
                return kit_text_at(img, 40, 74, "Bookmarks: 1", rgb{ 0, 0, 0 }, rgb{ 255, 255, 255 });
            }, 3000)) << "the bookmark was not found again";
            key_tap(&xs, XK_Escape);
            sleep_ms(300);
        }
        key_down(&xs, XK_Control_L);
        key_tap(&xs, XK_s);
        key_up(&xs, XK_Control_L);
        std::string saved = docs + (start ? "index.htm-2.txt" : "index.htm.txt");
        EXPECT_TRUE(wait_until([&] { return file_exists(saved); }, 3000)) << saved << " was not written";
        int status = quit(pid);
        EXPECT_NE(status, -1) << "the reader did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_NE(read_file(home + "/.config/paginor/screen.cfg").find("mode = window"), std::string::npos)
        << "the window mode was not kept in the settings folder";
    EXPECT_EQ(read_file(docs + "index.htm.txt"), read_file(docs + "index.htm-2.txt"));
    std::vector<std::string> expected = { ".config/paginor/screen.cfg", ".local/state/paginor/bookmarks.cfg",
                                          "Paginor/index.htm-2.txt", "Paginor/index.htm.txt" };
    EXPECT_EQ(files_under(home, tree.root + "home.list"), expected);
    EXPECT_TRUE(files_under(run_dir, tree.root + "run.list").empty());

    // An issue whose articles stay in the unpacked bytes: they are read
    // over a mapping of a memfd, not of a file.
    std::string zin = elsewhere + "/long.zin";
    ASSERT_TRUE(build_issue(zin, long_issue(60)));
    pid_t pid = start_installed({ prefix + "/bin/paginor", zin });
    ASSERT_GE(pid, 0);
    int shown = 0;
    for (int i = 0; i < 20 && !shown; i++) {
        key_tap(&xs, XK_x);
        shown = wait_marker(shipped_skin, index_marker, 500);
    }
    ASSERT_TRUE(shown) << "the installed reader did not open the issue";
    std::string maps = read_file("/proc/" + std::to_string(reader_left()) + "/maps");
    EXPECT_NE(maps.find("/memfd:paginor-issue"), std::string::npos) << "the issue is not kept in memory";
    EXPECT_EQ(maps.find("datazin."), std::string::npos) << "the issue is read from a file";
    EXPECT_TRUE(files_under(run_dir, tree.root + "run.list").empty());
    int status = quit(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(listing(prefix, tree.root + "after.list"), before) << "the run changed the prefix";
}

// The bytes process `pid` has caused to be written to storage so far
// (/proc/PID/io write_bytes); -1 when unknown.
static long long bytes_written(int pid)
{
    std::string io = read_file("/proc/" + std::to_string(pid) + "/io");
    size_t at = io.find("\nwrite_bytes: ");
    return at == std::string::npos ? -1 : atoll(io.c_str() + at + 14);
}

// The memory the reader takes: its own resident pages (not those of the
// mappings of shared memory) plus the whole of the in-memory issue (a memfd
// mapped whole), in bytes; `memfd` gets the latter. -1 when unknown.
static long long reader_memory(int pid, long long *memfd)
{
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    size_t rss = status.find("\nVmRSS:"), shmem = status.find("\nRssShmem:");
    if (rss == std::string::npos || shmem == std::string::npos)
        return -1;
    long long own = (atoll(status.c_str() + rss + 8) - atoll(status.c_str() + shmem + 11)) * 1024;
    *memfd = 0;
    std::string maps = read_file("/proc/" + std::to_string(pid) + "/maps"), line;
    for (char c : maps) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.find("/memfd:paginor-issue") != std::string::npos) {
            unsigned long long from = 0, to = 0;
            if (sscanf(line.c_str(), "%llx-%llx", &from, &to) == 2)
                *memfd += (long long)(to - from);
        }
        line.clear();
    }
    return own + *memfd;
}

// An issue that fits in memory is unpacked there by the installed reader:
// from its start to the first page it writes no byte to disk, where the
// portable tree's reader writes the whole unpacked issue to SAVE/. (The
// runtime folder is on the disk here, so a temporary file would count.) The
// memory it takes, above the same reader on a one-article issue, stays
// within 1.5 times the unpacked size.
TEST_F(Installed, AnIssueThatFitsInMemoryWritesNothingToDisk)
{
    prepare(24);
    install("prefix");
    if (HasFatalFailure())
        return;
    const size_t big = 24u << 20;
    std::string zin = elsewhere + "/big.zin", small = elsewhere + "/small.zin";
    std::vector<dat_object> objects = long_issue(60);
    objects.push_back({ "big.txt", std::string(big, 'x') });
    ASSERT_TRUE(build_issue(zin, objects));
    ASSERT_TRUE(build_issue(small, long_issue(60)));
    long long memory[2] = { -1, -1 }, memfd[2] = { 0, 0 };
    // The portable tree, then the installed reader on the big and the small issue.
    for (int run = 0; run < 3; run++) {
        int installed = run > 0;
        SCOPED_TRACE(run == 0 ? "portable tree" : run == 1 ? "installed, big issue" : "installed, small issue");
        pid_t pid = -1;
        if (installed) {
            pid = start_installed({ prefix + "/bin/paginor", run == 1 ? zin : small });
            ASSERT_GE(pid, 0);
        } else {
            ASSERT_TRUE(start_reader(&reader_proc_of_tree, &tree, &xs, { zin }));
            pid = reader_proc_of_tree.pid;
        }
        int shown = 0;
        for (int i = 0; i < 40 && !shown; i++) {
            key_tap(&xs, XK_x);
            shown = wait_marker(shipped_skin, index_marker, 500);
        }
        ASSERT_TRUE(shown) << "the issue did not open";
        int reader = installed ? reader_left() : pid;
        long long written = bytes_written(reader);
        ASSERT_GE(written, 0) << "no /proc/PID/io";
        // Alone it writes nothing at all; under the load of the whole suite
        // a few pages have been seen (12 KB), never the issue's bytes.
        if (installed)
            EXPECT_LT(written, 1ll << 20) << "the installed reader wrote to disk before the first page";
        else
            EXPECT_GE(written, (long long)big) << "the measure sees no writes at all";
        if (installed)
            memory[run - 1] = reader_memory(reader, &memfd[run - 1]);
        if (installed) {
            quit(pid);
        } else {
            kill(pid, SIGTERM);
            wait_reader_exit(&reader_proc_of_tree, 5000);
        }
    }
    ASSERT_GT(memory[0], 0);
    ASSERT_GT(memory[1], 0);
    EXPECT_GE(memfd[0], (long long)big) << "the big issue is not in memory";
    EXPECT_LE(memory[0] - memory[1], (long long)(1.5 * (double)memfd[0]))
        << "the big issue takes " << (memory[0] - memory[1]) / 1024 << " KB above the small one, unpacked "
        << memfd[0] / 1024 << " KB";
}

INSTANTIATE_TEST_SUITE_P(
    Starts, Installed,
    ::testing::Values(installed_start{ "issue_named", "prefix", 0, { "my issue.zin" } },
                      installed_start{ "only_options", "prefix", 0, { "--window", "--scale", "1" } },
                      installed_start{ "desktop_entry_odd_prefix",
                                       "pre fix #1 za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 $x", 1,
                                       { "my issue.zin" } }),
    [](const ::testing::TestParamInfo<installed_start> &info) { return std::string(info.param.label); });

// The screenshots of the README (docs/): taken from the real reader when
// PAGINOR_SCREENSHOT_DIR names a folder, e.g.
//   PAGINOR_SCREENSHOT_DIR=docs build/tests/demo/demo_tests --gtest_filter='*Screenshots*'
TEST_F(DemoTour, ScreenshotsOfIndexAndGallery)
{
    const char *dir = getenv("PAGINOR_SCREENSHOT_DIR");
    if (!dir)
        GTEST_SKIP() << "PAGINOR_SCREENSHOT_DIR not set";
    prepare(24);
    open_demo();
    ASSERT_TRUE(save_png(&shot, std::string(dir) + "/demo-index.png"));
    for (const link_entry &l : view_of("index.htm").links) {
        int x, y;
        if (upper(l.name) == "GALLERY.HTM" && link_point(l, &x, &y)) {
            press_at(x, y);
            break;
        }
    }
    ASSERT_TRUE(shows("gallery.htm"));
    ASSERT_TRUE(save_png(&shot, std::string(dir) + "/demo-gallery.png"));
    EXPECT_EQ(quit_with_esc(), 0);
}

// ---------------------------------------------------------------- layout

// A pixel of the screen's text area that holds something other than the
// skin's page picture.
static int inked(const rgb_image *img, int x, int y)
{
    int p = getpixel(skin_bitmap(SKIN_BACKGROUND), x, y);
    return !near_colour(pixel_at(img, x, y), getr(p), getg(p), getb(p), 24);
}

// A row of the text area that a rule crosses: white (or black just below
// white) from edge to edge.
static int rule_row(const rgb_image *img, int y)
{
    for (int x = text_area.x1; x < text_area.x2; x += 8) {
        rgb c = pixel_at(img, x, y);
        if (!near_colour(c, 255, 255, 255, 4) && !near_colour(c, 0, 0, 0, 4))
            return 0;
    }
    return 1;
}

// Box of the pixels of link colour in the text area's rows y1 .. y2 - 1;
// 0 when there are none.
struct pixel_box {
    int x1, y1, x2, y2;
};
static int link_ink(const rgb_image *img, int y1, int y2, pixel_box *b)
{
    *b = { 1 << 30, 1 << 30, -1, -1 };
    for (int y = y1; y < y2; y++)
        for (int x = text_area.x1; x < text_area.x2; x++)
            if (near_colour(pixel_at(img, x, y), getr(link_font_color), getg(link_font_color),
                            getb(link_font_color), 6)) {
                b->x1 = std::min(b->x1, x);
                b->y1 = std::min(b->y1, y);
                b->x2 = std::max(b->x2, x + 1);
                b->y2 = std::max(b->y2, y + 1);
            }
    return b->x2 > 0;
}

// Bands of rows holding link colour, top to bottom; gaps of a few rows (the
// dot of an i) do not end a band.
static std::vector<pixel_box> link_lines(const rgb_image *img)
{
    std::vector<pixel_box> lines;
    int y = text_area.y1;
    while (y < text_area.y2) {
        pixel_box b;
        if (!link_ink(img, y, y + 1, &b)) {
            y++;
            continue;
        }
        int end = y + 1;
        pixel_box row;
        for (int gap = 0; end + gap < text_area.y2 && gap < 3;) {
            if (link_ink(img, end + gap, end + gap + 1, &row)) {
                end += gap + 1;
                gap = 0;
            } else {
                gap++;
            }
        }
        link_ink(img, y, end, &b);
        lines.push_back(b);
        y = end;
    }
    return lines;
}

// Every article of the demo drawn whole, wider than the text area: nothing
// but rules lies right of the area, so no text is cut at the frame.
TEST(DemoLayout, NoArticleRunsPastTheTextArea)
{
    ASSERT_TRUE(start_engine());
    int articles = 0;
    for (DATAFILE *d = zin_data; d->type != DAT_END; d++) {
        std::string name = get_datafile_property(d, DAT_NAME);
        if (d->type != DAT_DATA || name == "zin.cfg" || name == "music.xm")
            continue;
        release_compiled_text();
        links_level_nr = links_level_history_nr = 0;
        compile_text(upper(name).c_str());
        const int extra = 80, clear = makecol(1, 2, 3);
        BITMAP *probe = create_bitmap(text_area_w + extra, 1);
        text_area_bitmap = probe;
        reset_renderer();
        display_text();
        destroy_bitmap(probe);
        BITMAP *page = create_bitmap(text_area_w + extra, text_end + 40);
        clear_to_color(page, clear);
        text_area_bitmap = page;
        reset_renderer();
        display_text();
        int white = makecol(255, 255, 255), black = makecol(0, 0, 0), cut = 0;
        for (int y = 0; y < page->h; y++) {
            if (getpixel(page, 0, y) == white || getpixel(page, 0, y) == black)
                continue;   // a rule
            for (int x = text_area_w; x < page->w; x++)
                cut += getpixel(page, x, y) != clear;
        }
        EXPECT_EQ(cut, 0) << name << ": drawn past the text area's right edge";
        destroy_bitmap(page);
        articles++;
    }
    EXPECT_GE(articles, 10);
}

// The real reader with the shipped skin: "Make your own issue" has nothing
// cut at the frame on any screen, the "Typography tour" title's ink stands
// in the middle of the text area, and links are followed where their words
// are drawn: on the second line of a link that wraps and after a run of
// entities.
TEST_F(DemoTour, TextFitsTheAreaAndLinksAreFollowedWhereTheirWordsAre)
{
    prepare(24);
    open_demo();

    // The index's last link wraps: its second line is a line of its own.
    std::vector<link_entry> story;
    for (const link_entry &l : view_of("index.htm").links)
        if (upper(l.name) == "STORY.HTM")
            story.push_back(l);
    ASSERT_EQ(story.size(), 3u) << "\"The long read\" and the two lines of \"inside coloured text\"";
    EXPECT_GT(story[2].y1, story[1].y1);
    key_tap(&xs, XK_End);
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        std::vector<pixel_box> l = link_lines(img);
        return l.size() >= 2 && l.back().x1 < text_area.x1 + 40 && l[l.size() - 2].x1 > text_area.x1 + 300;
    })) << "the end of the index did not come into view: " << link_lines(&shot).size() << " link lines, colour "
         << getr(link_font_color) << "," << getg(link_font_color) << "," << getb(link_font_color);
    sleep_ms(200);
    grab_screen(&xs, &shot);
    std::vector<pixel_box> lines = link_lines(&shot);
    ASSERT_GE(lines.size(), 2u);
    const pixel_box &second = lines.back();
    EXPECT_LT(second.x1, text_area.x1 + 40) << "the link's second line starts at the left edge";
    press_at((second.x1 + second.x2) / 2, (second.y1 + second.y2) / 2);
    ASSERT_TRUE(shows("story.htm")) << "a click on the second line of a wrapped link did not follow it";

    // The title of the typography tour, centred to the pixel.
    press_at(619, 21);
    ASSERT_TRUE(shows("index.htm"));
    int x = 0, y = 0;
    for (const link_entry &l : view_of("index.htm").links)
        if (upper(l.name) == "FONTS.HTM")
            ASSERT_TRUE(link_point(l, &x, &y));
    press_at(x, y);
    ASSERT_TRUE(shows("fonts.htm"));
    int ink_x1 = 1 << 30, ink_x2 = -1;
    for (int ty = text_area.y1; ty < text_area.y1 + 25; ty++)
        for (int tx = text_area.x1; tx < text_area.x2; tx++)
            if (inked(&shot, tx, ty)) {
                ink_x1 = std::min(ink_x1, tx);
                ink_x2 = std::max(ink_x2, tx);
            }
    ASSERT_GT(ink_x2, ink_x1) << "no title drawn";
    double ink_middle = (ink_x1 + ink_x2) / 2.0, area_middle = (text_area.x1 + text_area.x2 - 1) / 2.0;
    EXPECT_LE(fabs(ink_middle - area_middle), 1.0) << "title ink " << ink_x1 << ".." << ink_x2;

    // "Make your own issue": page by page, the last columns of the text area
    // hold no ink but rules.
    press_at(619, 21);
    ASSERT_TRUE(shows("index.htm"));
    for (const link_entry &l : view_of("index.htm").links)
        if (upper(l.name) == "HOWTO.HTM")
            ASSERT_TRUE(link_point(l, &x, &y));
    press_at(x, y);
    ASSERT_TRUE(shows("howto.htm"));
    std::vector<unsigned char> last;
    for (int page = 0; page < 12 && shot.px != last; page++) {
        last = shot.px;
        for (int ty = text_area.y1; ty < text_area.y2; ty++)
            for (int tx = text_area.x2 - 3; tx < text_area.x2 && !rule_row(&shot, ty); tx++)
                EXPECT_FALSE(inked(&shot, tx, ty)) << "text cut at the frame at " << tx << "," << ty
                                                    << " on screen " << page;
        if (HasFailure()) {
            save_png(&shot, std::string(PAGINOR_BINARY_DIR) + "/howto-cut.png");
            break;
        }
        key_tap(&xs, XK_Next);
        sleep_ms(300);
        grab_screen(&xs, &shot);
    }

    // Its last link stands after a run of entities: a click near the end of
    // its words follows it.
    key_tap(&xs, XK_End);
    sleep_ms(300);
    grab_screen(&xs, &shot);
    lines = link_lines(&shot);
    ASSERT_FALSE(lines.empty()) << "the link after the entities is not in view";
    const pixel_box &back = lines.back();
    EXPECT_GT(back.x1, text_area.x1 + 15) << "entities stand before the link";
    press_at(back.x2 - 4, (back.y1 + back.y2) / 2);
    EXPECT_TRUE(shows("index.htm")) << "a click on a link after entities did not follow it";
    EXPECT_EQ(quit_with_esc(), 0);
}
