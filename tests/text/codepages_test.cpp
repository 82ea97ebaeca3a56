// tests/text/codepages_test.cpp - the upper halves of the code pages as Unicode.
#include <gtest/gtest.h>
#include "text/polish.h"

namespace {

enum { DOS = 437 };

TEST(Codepages, KnownLetters)
{
    struct {
        int codepage;
        int byte;
        int unicode;
    } cases[] = {
        { CODEPAGE_NONE, 0xE9, 0x00E9 },     // Windows-1252 é
        { CODEPAGE_NONE, 0x80, 0x20AC },     // Windows-1252 €
        { CODEPAGE_NONE, 0x9F, 0x0178 },     // Windows-1252 Ÿ
        { CODEPAGE_NONE, 0x81, 0x0081 },     // undefined in Windows-1252
        { CODEPAGE_ISO, 0xB5, 0x013E },      // ISO-8859-2 ľ
        { CODEPAGE_ISO, 0xFF, 0x02D9 },      // ISO-8859-2 ˙
        { CODEPAGE_ISO, 0x85, 0x0085 },      // ISO-8859-2 C1 control
        { CODEPAGE_WINDOWS, 0x8A, 0x0160 },  // Windows-1250 Š
        { CODEPAGE_WINDOWS, 0xE8, 0x010D },  // Windows-1250 č
        { CODEPAGE_LATIN2, 0xD8, 0x011B },   // DOS 852 ě
        { CODEPAGE_LATIN2, 0xB0, 0x2591 },   // DOS 852 light shade
        { CODEPAGE_MAZOVIA, 0x86, 0x0105 },  // Mazovia ą where 437 has å
        { CODEPAGE_MAZOVIA, 0x81, 0x00FC },  // Mazovia keeps 437's ü
        { CODEPAGE_MAZOVIA, 0xDB, 0x2588 },  // and its block graphics
        { DOS, 0x86, 0x00E5 },               // 437 å
        { DOS, 0xB0, 0x2591 },               // 437 light shade
        { DOS, 0xE1, 0x00DF },               // 437 ß
        { DOS, 0xFF, 0x00A0 },               // 437 no-break space
    };
    for (auto &c : cases)
        EXPECT_EQ(codepage_to_unicode(c.codepage, (unsigned char)c.byte), c.unicode)
            << "code page " << c.codepage << ", byte 0x" << std::hex << c.byte;
}

// The full tables agree with the eighteen-letter tables of the Polish
// conversion: each table's Polish byte is that letter in Unicode.
TEST(Codepages, PolishLettersAgreeWithTheLetterTables)
{
    struct {
        int codepage;
        const unsigned char *letters;
    } pages[] = {
        { CODEPAGE_MAZOVIA, chartable_pol_mazovia },
        { CODEPAGE_LATIN2, chartable_pol_latin2 },
        { CODEPAGE_WINDOWS, chartable_pol_windows },
        { CODEPAGE_ISO, chartable_pol_iso },
    };
    for (auto &p : pages)
        for (int i = 0; i < POLISH_LETTERS; i++)
            EXPECT_EQ(codepage_to_unicode(p.codepage, p.letters[i]), polish_unicode[i])
                << "code page " << p.codepage << ", letter " << i;
}

// Every byte of every code page is some character: none is left at 0, and
// the lower half is ASCII.
TEST(Codepages, EveryByteHasACharacter)
{
    for (int cp : { (int)CODEPAGE_NONE, (int)CODEPAGE_MAZOVIA, (int)CODEPAGE_LATIN2, (int)CODEPAGE_WINDOWS, (int)CODEPAGE_ISO, (int)DOS })
        for (int b = 0; b < 256; b++) {
            unsigned short u = codepage_to_unicode(cp, (unsigned char)b);
            if (b < 128)
                EXPECT_EQ(u, b);
            else
                EXPECT_GE(u, 0x80) << "code page " << cp << ", byte " << b;
        }
}

}  // namespace
