// tests/e2e/music_test.cpp - the issue's music as the real reader plays it:
// SDL's disk driver records the output, which is compared with libopenmpt's
// own rendering of the same module; the music button silences and resumes it;
// a module that does not load means no music, the reader reads on;
// a machine without any sound output still reads.
#include <X11/keysym.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>

#include <libopenmpt/libopenmpt.h>

#include "session.h"

enum { RATE = 44100 };

typedef std::vector<int16_t> samples;   // interleaved stereo

static std::string demo_module(const std::string &dir)
{
    std::string path = dir + "loop.xm";
    if (run_command({ std::string(PAGINOR_BINARY_DIR) + "/bin/mkxm", path, "2" }) != 0)
        return "";
    return read_file(path);
}

static samples render_reference(const std::string &xm, double seconds)
{
    samples out((size_t)(seconds * RATE) * 2);
    openmpt_module *mod = openmpt_module_create_from_memory2(xm.data(), xm.size(), NULL, NULL, NULL,
                                                             NULL, NULL, NULL, NULL);
    if (!mod)
        return {};
    openmpt_module_set_repeat_count(mod, -1);
    openmpt_module_read_interleaved_stereo(mod, RATE, out.size() / 2, out.data());
    openmpt_module_destroy(mod);
    return out;
}

static samples as_samples(const std::string &raw)
{
    samples s(raw.size() / 2);
    memcpy(s.data(), raw.data(), s.size() * 2);
    return s;
}

// Frame index (stereo pair) of the first frame from `from` on that is not
// silent, or -1.
static long first_sound(const samples &s, long from = 0)
{
    for (long i = from; i < (long)s.size() / 2; i++)
        if (s[2 * i] || s[2 * i + 1])
            return i;
    return -1;
}

// The first stretch of at least `min_frames` silent frames from `from` on:
// its first frame, or -1.
static long first_gap(const samples &s, long from, long min_frames)
{
    long run = 0;
    for (long i = from; i < (long)s.size() / 2; i++) {
        if (s[2 * i] || s[2 * i + 1])
            run = 0;
        else if (++run == min_frames)
            return i - min_frames + 1;
    }
    return -1;
}

// Normalised correlation of rec[a..a+n) with ref[b..b+n) (frames).
static double correlation(const samples &rec, long a, const samples &ref, long b, long n)
{
    if (a < 0 || b < 0 || (a + n) * 2 > (long)rec.size() || (b + n) * 2 > (long)ref.size())
        return 0;
    double xy = 0, xx = 0, yy = 0;
    for (long i = 0; i < n * 2; i++) {
        double x = rec[a * 2 + i], y = ref[b * 2 + i];
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    return xx > 0 && yy > 0 ? xy / sqrt(xx * yy) : 0;
}

static double loudness_db(const samples &s, long a, long n)
{
    double e = 0;
    for (long i = a * 2; i < (a + n) * 2; i++)
        e += (double)s[i] * s[i];
    return 10 * log10(e / (n * 2) + 1e-9);
}

// The reference frame that recording frame `at` plays, searched near the
// start of the module: the best correlation over `n` frames.
static long align(const samples &rec, long at, const samples &ref, long search, long n, double *best)
{
    long lag = -1;
    *best = -1;
    for (long b = 0; b < search; b++) {
        double c = correlation(rec, at, ref, b, n);
        if (c > *best) {
            *best = c;
            lag = b;
        }
    }
    return lag;
}

class Music : public ReaderTest {
protected:
    std::string recording;

    // Starts the reader on an issue with our test module, its sound recorded.
    int open_recorded(const skin_geometry &g, std::string *module_bytes, const std::vector<std::string> &env = {})
    {
        std::vector<dat_object> objects = navigation_issue();
        *module_bytes = demo_module(tree.root);
        if (module_bytes->empty())
            return 0;
        for (dat_object &o : objects)
            if (o.name == "music.xm")
                o.bytes = *module_bytes;
        std::string zin = tree.root + "music.zin";
        if (!build_issue(zin, objects))
            return 0;
        recording = tree.root + "recording.raw";
        std::vector<std::string> all = { "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + recording };
        all.insert(all.end(), env.begin(), env.end());
        if (!start_reader(&reader, &tree, &xs, { zin }, all))
            return 0;
        move_pointer(&xs, 600, 300);
        for (int i = 0; i < 30; i++) {
            if (wait_marker(g, index_marker, 300))
                return 1;
            // x ends the intro picture and means nothing after it; Space
            // would scroll the index off the page were it to land late.
            if (g.has_intro)
                key_tap(&xs, XK_x);
        }
        return 0;
    }
};

TEST_F(Music, PlaysFromLoadingToShutdownAsLibopenmptRendersIt)
{
    prepare();
    remove_skin();
    std::string xm;
    ASSERT_TRUE(open_recorded(builtin_skin, &xm));
    sleep_ms(3000);
    EXPECT_EQ(quit_with_esc(), 0);
    samples rec = as_samples(read_file(recording));
    samples ref = render_reference(xm, 4);
    ASSERT_GT(rec.size(), (size_t)RATE * 2 * 2) << "less than two seconds were recorded";
    long start = first_sound(rec);
    ASSERT_GE(start, 0) << "the recording is silent";
    const long window = RATE;   // one second
    double corr;
    long lag = align(rec, start, ref, RATE / 4, window, &corr);
    EXPECT_GT(corr, 0.9) << "the recording does not sound like the module";
    EXPECT_LT(lag, RATE / 10) << "the module did not start at its beginning";
    EXPECT_NEAR(loudness_db(rec, start, window), loudness_db(ref, lag, window), 1.0);
    // Still the module one more second on: it kept playing by itself.
    EXPECT_GT(correlation(rec, start + window, ref, lag + window, window), 0.9);
    // It played until the reader closed: no long silence before the end.
    long last = (long)rec.size() / 2 - 1;
    while (last > 0 && !rec[2 * last] && !rec[2 * last + 1])
        last--;
    EXPECT_EQ(first_gap(rec, start, RATE / 2), -1) << "half a second of silence while reading";
    EXPECT_GT(last, start + 2 * window);
    EXPECT_TRUE(save_files(&tree) == std::vector<std::string>{ "zin.cfg" }) << "SAVE/tmp.xm stayed behind";
}

TEST_F(Music, MusicButtonSilencesAndTheModuleContinuesWhenSwitchedOn)
{
    prepare();
    std::string xm;
    ASSERT_TRUE(open_recorded(shipped_skin, &xm));
    const int bx = 497, by = 436;   // the shipped skin's music button
    sleep_ms(1500);
    move_pointer(&xs, bx, by);
    sleep_ms(200);
    click(&xs);                    // off
    move_pointer(&xs, 600, 300);
    sleep_ms(1500);
    move_pointer(&xs, bx, by);
    sleep_ms(200);
    click(&xs);                    // on again
    move_pointer(&xs, 600, 300);
    sleep_ms(1500);
    EXPECT_EQ(quit_with_esc(), 0);

    samples rec = as_samples(read_file(recording));
    samples ref = render_reference(xm, 6);
    long start = first_sound(rec);
    ASSERT_GE(start, 0);
    double corr;
    long lag = align(rec, start, ref, RATE / 4, RATE / 2, &corr);
    ASSERT_GT(corr, 0.9);
    long gap = first_gap(rec, start, RATE);
    ASSERT_GE(gap, 0) << "no second of silence after the music button";
    long resumed = first_sound(rec, gap);
    ASSERT_GT(resumed, gap + RATE) << "the music did not come back";
    // The module goes on from where it stopped, not from its beginning.
    long stopped_at = gap - start + lag;
    EXPECT_GT(correlation(rec, resumed, ref, stopped_at, RATE / 2), 0.9);
    EXPECT_LT(correlation(rec, resumed, ref, lag, RATE / 2), 0.9);
}

// A damaged module (cut short, or bytes that are no module) means no music:
// the reader stays up with the article drawn and follows a link, says so in
// one line on standard error, records silence and leaves no file.
TEST_F(Music, ADamagedModuleLeavesTheReaderUpWithTheArticleAndNoMusic)
{
    prepare();
    remove_skin();
    std::string xm = demo_module(tree.root);
    ASSERT_FALSE(xm.empty());
    struct { const char *what; std::string bytes; } cases[] = {
        { "no module", std::string(4000, '\x33') },
        { "cut in its header", xm.substr(0, 50) },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<dat_object> objects = navigation_issue();
        for (dat_object &o : objects)
            if (o.name == "music.xm")
                o.bytes = c.bytes;
        std::string zin = tree.root + "bad.zin";
        ASSERT_TRUE(build_issue(zin, objects));
        recording = tree.root + "recording.raw";
        remove(recording.c_str());
        ASSERT_TRUE(start_reader(&reader, &tree, &xs, { zin },
                                 { "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + recording }));
        ASSERT_TRUE(wait_marker(builtin_skin, index_marker));
        sleep_ms(1000);
        EXPECT_TRUE(reader_running(&reader));
        // Still reading: the link on the index's third line opens a.htm.
        point(builtin_skin.text_x1 + 60, builtin_skin.text_y1 + 2 * builtin_skin.line_h + builtin_skin.line_h / 2);
        click(&xs);
        EXPECT_TRUE(wait_marker(builtin_skin, a_marker));
        EXPECT_EQ(quit_with_esc(), 0);
        std::string err = reader_stderr(&reader);
        EXPECT_NE(err.find("Paginor: music.xm does not load (Invalid module file): no music\n"), std::string::npos)
            << err;
        EXPECT_EQ(err.find("openmpt"), std::string::npos) << err;
        EXPECT_EQ(reader_stdout(&reader).find("MUSIC error"), std::string::npos);
        EXPECT_EQ(first_sound(as_samples(read_file(recording))), -1) << "music from a damaged module";
        EXPECT_TRUE(recorded_messages(&tree).empty()) << "no message box for the music";
        std::vector<std::string> saved = save_files(&tree);
        EXPECT_EQ(std::count(saved.begin(), saved.end(), std::string("zin.cfg")), 1);
        for (const std::string &f : saved)
            EXPECT_EQ(f.find(".xm"), std::string::npos) << f;
    }
}

TEST_F(Music, NoSoundDeviceStillReads)
{
    prepare();
    remove_skin();
    std::string xm;
    ASSERT_TRUE(open_recorded(builtin_skin, &xm, { "SDL_AUDIODRIVER=no_such_driver" }));
    EXPECT_TRUE(reader_running(&reader));
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_FALSE(file_exists(recording));
}

// "-s": the sound output dialog comes first and its choice is kept in
// SAVE/musicwin.cfg; then the setup window; then the reader ends with 0.
TEST_F(ReaderTest, SetupSwitchRunsSoundDialogThenSetupWindowAndSavesTheChoice)
{
    prepare();
    std::string cfg_before = read_file(tree.save + "zin.cfg");
    run({ "-s" });
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return find_kit_text(img, 200, 120, 440, 145, "Sound output", rgb{ 0, 0, 0 }, rgb{ 255, 255, 255 });
    })) << "no sound output dialog";
    key_tap(&xs, XK_Down);        // from "Automatic" to "No sound"
    sleep_ms(200);
    key_tap(&xs, XK_Return);
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return setup_window_shown(img);
    })) << "no setup window after the sound dialog";
    key_tap(&xs, XK_Escape);
    ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
    EXPECT_EQ(reader_exit_code(&reader), 0);
    std::string music_cfg = read_file(tree.save + "musicwin.cfg");
    EXPECT_NE(music_cfg.find("output=none\n"), std::string::npos) << music_cfg;
    EXPECT_EQ(read_file(tree.save + "zin.cfg"), cfg_before) << "Esc in the setup window wrote the configuration";
}
