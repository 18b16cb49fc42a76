#!/usr/bin/python3
"""Writes the four Code 39 barcode fonts the waybill templates name, and a C++ source that
carries their bytes in the program.

    make_code39_fonts.py --fonts DIR [--cpp FILE]

Geometry (2048 units per em): a narrow element is 100 units, a wide one 300, and every
character ends with a 100-unit gap, so each glyph is 1,600 units wide. Bars run from the
descender to the ascender, the full line height, so rows of barcode cells print as solid bars.
At 36 pt a narrow bar is 1.76 pt wide; scanners and zbarimg need at least about 1.4 pixels of
it, which 8 pt already gives at 300 dpi.

The fonts carry no hinting (bars are plain rectangles; grid-fitting would only move their
edges) and allow embedding, so a PDF export carries them. The timestamps are fixed: building
twice gives the same bytes, and the carried copy never differs from the installed one only by
its build time.
"""
import argparse
import io
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.misc.timeTools import timestampFromString
from fontTools.pens.ttGlyphPen import TTGlyphPen

UNITS_PER_EM = 2048
NARROW = 100
WIDE = 300
GAP = 100
ASCENDER = 1638
DESCENDER = -410
ADVANCE = 6 * NARROW + 3 * WIDE + GAP  # 1600
TIMESTAMP = timestampFromString("Mon Jan  1 00:00:00 2024")

# (file name, family, PostScript name). The families are the names the templates ask for.
FONTS = [
    ("Code39.ttf", "3 of 9 Barcode", "3of9Barcode"),
    ("C39HrP24DhTt.ttf", "C39HrP24DhTt", "C39HrP24DhTt"),
    ("C39HrP48DhTt.ttf", "C39HrP48DhTt", "C39HrP48DhTt"),
    ("C39P24DmTt.ttf", "C39P24DmTt", "C39P24DmTt"),
]

# The nine elements of each character, bar first, alternating bar and space; 1 is wide.
PATTERNS = {
    "0": "000110100", "1": "100100001", "2": "001100001", "3": "101100000",
    "4": "000110001", "5": "100110000", "6": "001110000", "7": "000100101",
    "8": "100100100", "9": "001100100",
    "A": "100001001", "B": "001001001", "C": "101001000", "D": "000011001",
    "E": "100011000", "F": "001011000", "G": "000001101", "H": "100001100",
    "I": "001001100", "J": "000011100", "K": "100000011", "L": "001000011",
    "M": "101000010", "N": "000010011", "O": "100010010", "P": "001010010",
    "Q": "000000111", "R": "100000110", "S": "001000110", "T": "000010110",
    "U": "110000001", "V": "011000001", "W": "111000000", "X": "010010001",
    "Y": "110010000", "Z": "011010000",
    "-": "010000101", ".": "110000100", " ": "011000100", "$": "010101000",
    "/": "010100010", "+": "010001010", "%": "000101010",
    "*": "010010100",  # start and stop
}

GLYPH_NAMES = {
    "-": "hyphen", ".": "period", " ": "space", "$": "dollar", "/": "slash",
    "+": "plus", "%": "percent", "*": "asterisk",
    "0": "zero", "1": "one", "2": "two", "3": "three", "4": "four",
    "5": "five", "6": "six", "7": "seven", "8": "eight", "9": "nine",
}


def glyph_name(char):
    return GLYPH_NAMES.get(char, char)


def check_patterns():
    for char, pattern in PATTERNS.items():
        wide = pattern.count("1")
        if len(pattern) != 9 or wide != 3 or set(pattern) - {"0", "1"}:
            sys.exit(f"bad Code 39 pattern for {char!r}: {pattern}")
    if len(set(PATTERNS.values())) != len(PATTERNS):
        sys.exit("two Code 39 characters share a pattern")


def draw_bars(pattern):
    pen = TTGlyphPen(None)
    x = 0
    for i, element in enumerate(pattern):
        width = WIDE if element == "1" else NARROW
        if i % 2 == 0:  # a bar, drawn clockwise as TrueType wants outer contours
            pen.moveTo((x, DESCENDER))
            pen.lineTo((x, ASCENDER))
            pen.lineTo((x + width, ASCENDER))
            pen.lineTo((x + width, DESCENDER))
            pen.closePath()
        x += width
    assert x + GAP == ADVANCE
    return pen.glyph()


def build_font(family, ps_name):
    chars = sorted(PATTERNS)
    order = [".notdef"] + [glyph_name(c) for c in chars]
    glyphs = {".notdef": TTGlyphPen(None).glyph()}
    metrics = {".notdef": (ADVANCE, 0)}
    cmap = {}
    for c in chars:
        name = glyph_name(c)
        glyphs[name] = draw_bars(PATTERNS[c])
        metrics[name] = (ADVANCE, 0)
        cmap[ord(c)] = name
        if c.isalpha():
            cmap[ord(c.lower())] = name  # lower case prints as upper case

    fb = FontBuilder(UNITS_PER_EM, isTTF=True)
    fb.updateHead(created=TIMESTAMP, modified=TIMESTAMP, fontRevision=1.0)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENDER, descent=DESCENDER, lineGap=0)
    fb.setupNameTable({
        "familyName": family,
        "styleName": "Regular",
        "uniqueFontIdentifier": f"Orvane:{ps_name}:1.000",
        "fullName": family,
        "version": "Version 1.000",
        "psName": ps_name,
    })
    fb.setupOS2(
        achVendID="ORVN",
        fsType=0,  # installable embedding: PDF exports carry the font
        fsSelection=0x40,  # regular
        usWeightClass=400,
        sTypoAscender=ASCENDER,
        sTypoDescender=DESCENDER,
        sTypoLineGap=0,
        usWinAscent=ASCENDER,
        usWinDescent=-DESCENDER,
        ulCodePageRange1=1,  # Latin 1
    )
    fb.setupPost(isFixedPitch=1)
    out = io.BytesIO()
    fb.save(out)
    return out.getvalue()


def write_file(path, data):
    # Whole or not at all: a font folder or a compiler never sees half a file.
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def cpp_source(files):
    lines = [
        "// Written by tools/make_code39_fonts.py at build time: the barcode fonts the program carries.",
        '#include "platform/font_data.h"',
        "",
        "namespace orvane::platform {",
        "namespace {",
        "",
    ]
    for index, (file_name, data) in enumerate(files):
        lines.append(f"// {file_name}, {len(data)} bytes")
        lines.append(f"const unsigned char kFont{index}[] = {{")
        for start in range(0, len(data), 16):
            chunk = data[start:start + 16]
            lines.append("    " + ", ".join(f"0x{b:02x}" for b in chunk) + ",")
        lines.append("};")
        lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("std::string_view carriedFontFile(std::string_view fileName) {")
    for index, (file_name, _) in enumerate(files):
        lines.append(f'  if (fileName == "{file_name}")')
        lines.append(f"    return {{reinterpret_cast<const char*>(kFont{index}), sizeof kFont{index}}};")
    lines.append("  return {};")
    lines.append("}")
    lines.append("")
    lines.append("}  // namespace orvane::platform")
    return ("\n".join(lines) + "\n").encode("ascii")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fonts", required=True, help="the folder the .ttf files are written to")
    parser.add_argument("--cpp", help="the C++ source that carries the fonts")
    args = parser.parse_args()
    check_patterns()
    os.makedirs(args.fonts, exist_ok=True)
    files = []
    for file_name, family, ps_name in FONTS:
        data = build_font(family, ps_name)
        write_file(os.path.join(args.fonts, file_name), data)
        files.append((file_name, data))
    if args.cpp:
        write_file(args.cpp, cpp_source(files))


if __name__ == "__main__":
    main()
