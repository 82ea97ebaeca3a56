#!/usr/bin/env python3
"""Writes the demo's articles that are not plain ASCII: the DOS corner (with
code page 437 art) and the Polish articles, each in its own code page.
Run it in data/demo/issue after editing the texts here."""

ART = [
    "╔══════════════════════════════════════╗",
    "║  ░░▒▒▓▓██  P A G I N O R  ██▓▓▒▒░░   ║",
    "║                                      ║",
    "║   ┌────────┐    ┌────────┐           ║",
    "║   │ ISSUE  ├───>│ READER ├───> you   ║",
    "║   └────────┘    └────────┘           ║",
    "║                                      ║",
    "║   ▄▄▄  ▄▄▄  ▄▄▄   disk magazines     ║",
    "║   █▀█  █▀█  █▀█   since forever      ║",
    "╚══════════════════════════════════════╝",
]

DOS_HEAD = """<HTML><BODY>
<CENTER><FONT CLASS="arial25b" COLOR="#FFC850">DOS corner</FONT></CENTER><BR>
<BR>
A PRE block keeps its spaces and line breaks and is drawn in the fixed
"DOSAPP" font:<BR>
<BR>
<PRE>
  +--------+--------+---------+
  | key    | does   | where   |
  +--------+--------+---------+
  | Esc    | leave  | always  |
  | Home   | top    | article |
  | End    | bottom | article |
  +--------+--------+---------+
</PRE>
<BR>
An ASCII block is raw DOS text, drawn byte for byte in the DOS font, so
the box-drawing and shade characters of code page 437 come out as they did
on a DOS screen:<BR>
<BR>
<ASCII>
"""

DOS_TAIL = """</ASCII>
<BR>
<A HREF="index.htm">Back to the contents</A> - <A HREF="polish.htm">on to the Polish letters</A>
</BODY></HTML>
"""

PL_TEXT = """Zażółć gęślą jaźń. Pchnąć w tę łódź jeża lub ośm skrzyń fig.
Wszystkie dziewięć liter: ĄĆĘŁŃÓŚŹŻ oraz ąćęłńóśźż."""

MAZOVIA = dict(zip("ĄąĆćĘęŁłŃńÓóŚśŹźŻż",
                   [0x8F, 0x86, 0x95, 0x8D, 0x90, 0x91, 0x9C, 0x92, 0xA5,
                    0xA4, 0xA3, 0xA2, 0x98, 0x9E, 0xA0, 0xA6, 0xA1, 0xA7]))

PAGES = [
    ("pl_maz.htm", "MAZOVIA", "mazovia", "Mazovia"),
    ("pl_852.htm", "LATIN2", "cp852", "DOS code page 852 (Latin-2)"),
    ("pl_win.htm", "WINDOWS-1250", "cp1250", "Windows-1250"),
    ("pl_iso.htm", "ISO-8859-2", "iso8859_2", "ISO-8859-2"),
]

POLISH_INDEX = """<HTML><HEAD><META CHARSET="ISO-8859-2"></HEAD><BODY>
<CENTER><FONT CLASS="arial25b" COLOR="#FFC850">Polskie litery</FONT></CENTER><BR>
<BR>
Polish zines came in four code pages. Each article below declares its own;
all four must look the same on screen:<BR>
<BR>
<A HREF="pl_maz.htm">Mazovia</A> - the Polish DOS standard.<BR>
<A HREF="pl_852.htm">Latin-2</A> - IBM's DOS code page 852.<BR>
<A HREF="pl_win.htm">Windows-1250</A> - Windows in Central Europe.<BR>
<A HREF="pl_iso.htm">ISO-8859-2</A> - the Unix and Amiga world.<BR>
<HR>
<FONT CLASS="times20">Zażółć gęślą jaźń.</FONT><BR>
<BR>
<A HREF="index.htm">Back to the contents</A>
</BODY></HTML>
"""


def encode(text, codepage):
    if codepage == "mazovia":
        return bytes(MAZOVIA[c] if c in MAZOVIA else ord(c) for c in text)
    return text.encode(codepage)


def main():
    with open("dos.htm", "wb") as f:
        f.write(DOS_HEAD.encode("ascii") + "\n".join(ART).encode("cp437") + b"\n"
                + DOS_TAIL.encode("ascii"))
    for i, (name, charset, codepage, title) in enumerate(PAGES):
        following = PAGES[(i + 1) % len(PAGES)][0]
        body = f"""<HTML><HEAD><META CHARSET="{charset}"></HEAD><BODY>
<FONT CLASS="arial20b" COLOR="#FFC850">{title}</FONT><BR>
<BR>
This article is written in the {title} code page and says so in its head.
The reader turns its Polish letters into one alphabet before it draws them.<BR>
<HR>
<FONT CLASS="times15">{PL_TEXT}</FONT><BR>
<BR>
<FONT CLASS="times15i">Pójdźże, kiń tę chmurność w głąb flaszy!</FONT><BR>
<BR>
<A HREF="{following}">Next code page</A> - <A HREF="polish.htm">Polskie litery</A> - <A HREF="index.htm">Contents</A>
</BODY></HTML>
"""
        with open(name, "wb") as f:
            f.write(encode(body, codepage))
    with open("polish.htm", "wb") as f:
        f.write(POLISH_INDEX.encode("iso8859_2"))


if __name__ == "__main__":
    main()
