#!/usr/bin/env python3
"""A hand-built XDV file (identification 7) of about SIZE bytes, for the
speed of XDV against plain DVI: pages of running text as XeTeX writes it,
each line a push, words as text-and-glyphs commands (254) of a native font
and glyph arrays (253) between movements, a pop; a TFM font for the page
numbers. Every page alike but for its counter.

  bench/xdvgen.py SIZE OUT      (SIZE in bytes, or with K or M)
"""
import struct
import sys


def u8(v): return struct.pack(">B", v)
def u16(v): return struct.pack(">H", v)
def s32(v): return struct.pack(">i", v)


def native_def(k):
    name = b"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"
    return u8(252) + s32(k) + s32(655360) + u16(0) + u8(len(name)) + name + s32(0)


def tfm_def(k):
    return u8(243) + u8(k) + s32(0x4BF16079) + s32(655360) + s32(655360) + u8(0) + u8(5) + b"cmr10"


def page_body():
    words = ["Lorem", "ipsum", "dolor", "sit", "amet,", "consectetur", "adipiscing", "elit"]
    out = bytearray()
    out += u8(141) + u8(157 + 3) + s32(0) + u8(171 + 1)  # push, down4, fnt_num_1
    for line in range(40):
        out += u8(141)  # push
        out += u8(160) + s32(786432)  # down4: the next line
        for i, w in enumerate(words):
            text = w.encode("utf-16-be")
            n = len(w)
            glyphs = b"".join(s32(j * 300000) + s32(0) for j in range(n)) + b"".join(u16(36 + (ord(c) % 60)) for c in w)
            if (line + i) % 3:
                out += u8(254) + u16(len(text) // 2) + text + s32(n * 300000) + u16(n) + glyphs
            else:
                out += u8(253) + s32(n * 300000) + u16(n) + glyphs
            out += u8(146) + s32(218453)  # right4: the space
        out += u8(142)  # pop
    out += u8(142) + u8(171 + 0) + u8(ord("1"))  # pop, fnt_num_0, a page number
    return bytes(out)


def main():
    size_text, path = sys.argv[1], sys.argv[2]
    factor = {"K": 1 << 10, "M": 1 << 20}.get(size_text[-1:], 1)
    size = int(size_text.rstrip("KM")) * factor
    comment = b" synthetic XeTeX-style output"
    pre = u8(247) + u8(7) + s32(25400000) + s32(473628672) + s32(1000) + u8(len(comment)) + comment
    body = page_body()
    with open(path, "wb") as f:
        f.write(pre)
        at = len(pre)
        previous = -1
        page = 0
        while at < size or page == 0:
            page += 1
            bop = u8(139) + s32(page) + s32(0) * 9 + s32(previous)
            defs = native_def(1) + tfm_def(0) if page == 1 else b""
            data = bop + defs + body + u8(140)
            f.write(data)
            previous = at
            at += len(data)
        post = at
        f.write(u8(248) + s32(previous) + s32(25400000) + s32(473628672) + s32(1000) + s32(50000000) +
                s32(30000000) + u16(3) + u16(page & 0xFFFF))
        defs = native_def(1) + tfm_def(0)
        f.write(defs)
        at += 29 + len(defs)
        f.write(u8(249) + s32(post) + u8(7) + b"\xdf" * 4)
        at += 10
        f.write(b"\xdf" * ((4 - at % 4) % 4))


if __name__ == "__main__":
    main()
