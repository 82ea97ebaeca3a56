// src/text/polish.cpp - the eighteen Polish letters: their places in the four
// code pages articles come in, and the Unicode letters their codes stand for.
#include "text/polish.h"

// Letter order: A, a, C, c, E, e, L, l, N, n, O, o, S, s, Z (acute), z (acute),
// Z (dot), z (dot), each with its Polish mark; the values are the letters'
// positions in each code page.
const unsigned char chartable_pol_mazovia[POLISH_LETTERS] = {
    0x8F, 0x86, 0x95, 0x8D, 0x90, 0x91, 0x9C, 0x92, 0xA5,
    0xA4, 0xA3, 0xA2, 0x98, 0x9E, 0xA0, 0xA6, 0xA1, 0xA7
};
// DOS code page 852
const unsigned char chartable_pol_latin2[POLISH_LETTERS] = {
    0xA4, 0xA5, 0x8F, 0x86, 0xA8, 0xA9, 0x9D, 0x88, 0xE3,
    0xE4, 0xE0, 0xA2, 0x97, 0x98, 0x8D, 0xAB, 0xBD, 0xBE
};
// Windows-1250
const unsigned char chartable_pol_windows[POLISH_LETTERS] = {
    0xA5, 0xB9, 0xC6, 0xE6, 0xCA, 0xEA, 0xA3, 0xB3, 0xD1,
    0xF1, 0xD3, 0xF3, 0x8C, 0x9C, 0x8F, 0x9F, 0xAF, 0xBF
};
// ISO-8859-2
const unsigned char chartable_pol_iso[POLISH_LETTERS] = {
    0xA1, 0xB1, 0xC6, 0xE6, 0xCA, 0xEA, 0xA3, 0xB3, 0xD1,
    0xF1, 0xD3, 0xF3, 0xA6, 0xB6, 0xAC, 0xBC, 0xAF, 0xBF
};
const unsigned short polish_unicode[POLISH_LETTERS] = {
    0x0104, 0x0105, 0x0106, 0x0107, 0x0118, 0x0119, 0x0141, 0x0142, 0x0143,
    0x0144, 0x00D3, 0x00F3, 0x015A, 0x015B, 0x0179, 0x017A, 0x017B, 0x017C
};

static_assert(sizeof chartable_pol_mazovia == POLISH_LETTERS, "one entry per letter");
static_assert(sizeof polish_unicode == POLISH_LETTERS * sizeof(unsigned short), "one entry per letter");

void konwersja_polskich_liter(unsigned char byte, unsigned char *out)
{
    const unsigned char *table;
    switch (char_codepage) {
    case CODEPAGE_MAZOVIA: table = chartable_pol_mazovia; break;
    case CODEPAGE_LATIN2:  table = chartable_pol_latin2; break;
    case CODEPAGE_WINDOWS: table = chartable_pol_windows; break;
    case CODEPAGE_ISO:     table = chartable_pol_iso; break;
    case CODEPAGE_UTF8: {
        int code = polish_code_of(byte);
        if (code >= 0)
            *out = (unsigned char)code;
        return;
    }
    default: return;
    }
    for (int n = 0; n < POLISH_LETTERS; n++) {
        if (table[n] == byte) {
            *out = (unsigned char)(POLISH_CODE_FIRST + n);
            return;
        }
    }
}

int polish_code_of(unsigned int code)
{
    for (int n = 0; n < POLISH_LETTERS; n++)
        if (polish_unicode[n] == code)
            return POLISH_CODE_FIRST + n;
    return -1;
}

unsigned int utf8_decode(const unsigned char *p, const unsigned char *end, int *n)
{
    unsigned int b = p[0];
    *n = 1;
    if (b < 0x80)
        return b;
    int more;
    unsigned int code, least;
    if (b >= 0xC2 && b <= 0xDF) { more = 1; code = b & 0x1F; least = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { more = 2; code = b & 0x0F; least = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { more = 3; code = b & 0x07; least = 0x10000; }
    else return 0xFFFD;
    if (end - p <= more)
        return 0xFFFD;
    for (int i = 1; i <= more; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return 0xFFFD;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0xFFFD;
    *n = 1 + more;
    return code;
}
