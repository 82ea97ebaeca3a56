// src/issue/lookup_name.cpp - which names may be looked up in a datafile.
#include "issue/issue.h"

int is_lookup_name(const char *name)
{
    const unsigned char *p = (const unsigned char *)name;
    while (*p) {
        int more;
        if (*p < 0x80)
            more = 0;
        else if (*p >= 0xC0 && *p <= 0xDF)
            more = 1;
        else if (*p >= 0xE0 && *p <= 0xEF)
            more = 2;
        else if (*p >= 0xF0 && *p <= 0xF7)
            more = 3;
        else   // stray continuation bytes, and the long forms Allegro cannot walk
            return 0;
        p++;
        for (; more > 0; more--, p++)
            if ((*p & 0xC0) != 0x80)
                return 0;
    }
    return 1;
}
