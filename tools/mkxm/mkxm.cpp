// tools/mkxm/mkxm.cpp - writes a small XM module of our own from synthesised
// samples: drums, bass, chords and a lead over a four-bar loop. Used for the
// demo issue's music and for the sound tests.
//
//   mkxm out.xm [bars]     bars: patterns of 64 rows to write (default 4)
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

typedef std::vector<uint8_t> bytes;

static void put8(bytes &b, int v) { b.push_back((uint8_t)v); }
static void put16(bytes &b, int v) { put8(b, v & 255); put8(b, (v >> 8) & 255); }
static void put32(bytes &b, uint32_t v) { put16(b, v & 0xffff); put16(b, v >> 16); }
static void put_text(bytes &b, const char *s, int size)
{
    int n = (int)strlen(s);
    for (int i = 0; i < size; i++)
        put8(b, i < n ? s[i] : 0);
}

struct sample {
    const char *name;
    std::vector<int8_t> data;
    int loop_start, loop_length;   // loop_length 0: no loop
    int volume;                     // 0..64
    int relative_note;
    int panning;
};

static const double PI = 3.14159265358979323846;
enum { CYCLE = 64 };   // single-cycle waveforms: 64 samples, played an octave up

static int8_t clamp8(double v)
{
    if (v > 127) v = 127;
    if (v < -128) v = -128;
    return (int8_t)lrint(v);
}

// Waveforms are single cycles, so a looped sample at note C-4 sounds at
// 8363 * 2 / 64 Hz (about 261 Hz): relative note 12 doubles the 8363 Hz base.
static sample make_cycle(const char *name, int kind, int volume, int panning)
{
    sample s = { name, {}, 0, CYCLE, volume, 12, panning };
    for (int i = 0; i < CYCLE; i++) {
        double t = (double)i / CYCLE, v;
        switch (kind) {
        case 0:  v = 2 * t - 1; break;                                    // saw
        case 1:  v = t < 0.5 ? 0.7 : -0.7; break;                         // square
        case 2:  v = t < 0.25 ? 4 * t : t < 0.75 ? 2 - 4 * t : 4 * t - 4; break;  // triangle
        default: v = sin(2 * PI * t);                                     // sine
        }
        s.data.push_back(clamp8(v * 100));
    }
    return s;
}

// Drums are recorded at 33452 Hz (8363 * 4, relative note 24) and play once.
static sample make_drum(const char *name, int kind)
{
    sample s = { name, {}, 0, 0, 64, 24, 128 };
    const double rate = 33452;
    int n = kind == 0 ? 9000 : kind == 1 ? 7000 : 1800;
    uint32_t noise = 12345;
    double phase = 0;
    for (int i = 0; i < n; i++) {
        double t = i / rate, v;
        noise = noise * 1103515245u + 12345u;
        double white = ((noise >> 16) & 0x7fff) / 16384.0 - 1.0;
        if (kind == 0) {   // kick: a falling sine
            double f = 45 + 110 * exp(-t * 30);
            phase += 2 * PI * f / rate;
            v = sin(phase) * exp(-t * 9);
        } else if (kind == 1) {   // snare: noise over a short tone
            phase += 2 * PI * 190 / rate;
            v = (0.6 * white + 0.4 * sin(phase)) * exp(-t * 18);
        } else {   // hat: bright noise, very short
            v = white * exp(-t * 70) * 0.6;
        }
        s.data.push_back(clamp8(v * 120));
    }
    return s;
}

enum { CHANNELS = 6, ROWS = 64 };
enum { INS_KICK = 1, INS_SNARE, INS_HAT, INS_BASS, INS_PAD, INS_LEAD, INS_COUNT = 6 };

struct cell {
    int note, instrument, volume;   // note 0: empty; volume 0: none (else 0x10 + v)
};

// XM note numbers: 1 = C-0, so C-4 = 49.
static int note_of(int octave, int semitone) { return 1 + octave * 12 + semitone; }

static void write_pattern(bytes &out, int bar)
{
    static const int roots[4] = { 9, 5, 0, 7 };            // A, F, C, G
    static const int thirds[4] = { 3, 4, 4, 4 };           // minor on A, major on the others
    static const int melody[16] = { 0, 2, 4, 2, 7, 4, 2, 0, 4, 7, 9, 7, 4, 2, 0, -1 };
    cell grid[ROWS][CHANNELS];
    memset(grid, 0, sizeof grid);
    for (int r = 0; r < ROWS; r++) {
        int chord = ((bar * 4) + r / 16) % 4;
        int root = roots[chord];
        if (r % 16 == 0 || r % 16 == 10)
            grid[r][0] = { note_of(4, 0), INS_KICK, 0 };
        if (r % 8 == 4)
            grid[r][1] = { note_of(4, 0), INS_SNARE, 0x10 + 44 };
        if (r % 2 == 0)
            grid[r][2] = { note_of(4, 0), INS_HAT, 0x10 + (r % 4 ? 20 : 32) };
        if (r % 4 == 0 || r % 4 == 3)
            grid[r][3] = { note_of(2, root), INS_BASS, 0x10 + (r % 4 ? 36 : 52) };
        if (r % 16 == 0) {
            grid[r][4] = { note_of(4, root), INS_PAD, 0x10 + 26 };
            grid[r][5] = { note_of(4, root + thirds[chord]), INS_PAD, 0x10 + 22 };
        }
        if (r % 16 == 14) {
            grid[r][4] = { 97, 0, 0 };   // key off before the next chord
            grid[r][5] = { 97, 0, 0 };
        }
    }
    if (bar % 2 == 1)   // the lead answers on every second bar
        for (int r = 0; r < ROWS; r += 4) {
            int step = melody[(r / 4) % 16];
            if (step >= 0) {
                int chord = ((bar * 4) + r / 16) % 4;
                grid[r][5] = { note_of(5, (roots[chord] + step) % 12), INS_LEAD, 0x10 + 40 };
            }
        }
    bytes packed;
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < CHANNELS; c++) {
            const cell &e = grid[r][c];
            int mask = 0x80 | (e.note ? 1 : 0) | (e.instrument ? 2 : 0) | (e.volume ? 4 : 0);
            put8(packed, mask);
            if (e.note) put8(packed, e.note);
            if (e.instrument) put8(packed, e.instrument);
            if (e.volume) put8(packed, e.volume);
        }
    put32(out, 9);            // pattern header length
    put8(out, 0);             // packing type
    put16(out, ROWS);
    put16(out, (int)packed.size());
    out.insert(out.end(), packed.begin(), packed.end());
}

static void write_instrument(bytes &out, const sample &s)
{
    put32(out, 243);          // instrument header size, this field included
    put_text(out, s.name, 22);
    put8(out, 0);             // type
    put16(out, 1);            // samples
    put32(out, 40);           // sample header size
    for (int i = 0; i < 96; i++) put8(out, 0);   // every note plays sample 0
    // Volume envelope: a gentle release after key off for the looped voices.
    static const int env[6][2] = { { 0, 64 }, { 8, 60 }, { 30, 48 }, { 60, 0 }, { 0, 0 }, { 0, 0 } };
    for (int i = 0; i < 12; i++) { put16(out, env[i % 6][0]); put16(out, env[i % 6][1]); }   // 48 bytes
    for (int i = 0; i < 12; i++) { put16(out, 0); put16(out, 32); }                          // panning, unused
    int looped = s.loop_length > 0;
    put8(out, looped ? 4 : 0);   // volume points
    put8(out, 0);                // panning points
    put8(out, 1);                // volume sustain point
    put8(out, 0); put8(out, 0);  // volume loop
    put8(out, 0); put8(out, 0); put8(out, 0);   // panning sustain, loop
    put8(out, looped ? 3 : 0);   // volume type: on, sustain
    put8(out, 0);                // panning type
    put8(out, 0); put8(out, 0); put8(out, 0); put8(out, 0);   // vibrato
    put16(out, looped ? 600 : 0);   // fadeout
    put16(out, 0);                  // reserved
    // Sample header.
    put32(out, (uint32_t)s.data.size());
    put32(out, (uint32_t)s.loop_start);
    put32(out, (uint32_t)s.loop_length);
    put8(out, s.volume);
    put8(out, 0);                // finetune
    put8(out, s.loop_length ? 1 : 0);
    put8(out, s.panning);
    put8(out, s.relative_note & 255);
    put8(out, 0);
    put_text(out, s.name, 22);
    int8_t previous = 0;         // XM stores sample deltas
    for (int8_t v : s.data) {
        put8(out, (uint8_t)(int8_t)(v - previous));
        previous = v;
    }
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: mkxm out.xm [bars]\n");
        return 2;
    }
    int bars = argc > 2 ? atoi(argv[2]) : 4;
    if (bars < 1 || bars > 64) {
        fprintf(stderr, "mkxm: bars must be 1 to 64\n");
        return 2;
    }
    sample samples[INS_COUNT] = {
        make_drum("kick", 0), make_drum("snare", 1), make_drum("hat", 2),
        make_cycle("bass", 0, 48, 128), make_cycle("pad", 1, 30, 96), make_cycle("lead", 2, 44, 160),
    };
    bytes out;
    put_text(out, "Extended Module: ", 17);
    put_text(out, "Paginor demo loop", 20);
    put8(out, 0x1a);
    put_text(out, "paginor mkxm", 20);
    put16(out, 0x0104);
    put32(out, 276);          // header size from this field: 20 + the order table
    put16(out, bars);         // song length
    put16(out, 0);            // restart position
    put16(out, CHANNELS);
    put16(out, bars);         // patterns
    put16(out, INS_COUNT);
    put16(out, 1);            // linear frequency table
    put16(out, 6);            // tempo (ticks per row)
    put16(out, 125);          // BPM
    for (int i = 0; i < 256; i++)
        put8(out, i < bars ? i : 0);
    for (int b = 0; b < bars; b++)
        write_pattern(out, b);
    for (const sample &s : samples)
        write_instrument(out, s);
    FILE *f = fopen(argv[1], "wb");
    if (!f || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0) {
        fprintf(stderr, "mkxm: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
