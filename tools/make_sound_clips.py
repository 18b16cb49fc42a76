#!/usr/bin/python3
"""Makes the sound clips the program carries and writes them into a C++ source.

    make_sound_clips.py --cpp FILE [--wavs DIR] [--espeak PROG] [--sox PROG]

Clips "0".."9" and "point" are the Mandarin digit names and "dian3" spoken by espeak-ng's
pinyin voice (the plain "cmn" voice of Debian 12 reads most Han digits as English words), with
the silence around them cut off by sox. Every spoken clip ends up 0.2 to 0.37 s long: a clip
shorter than that is padded with silence, a longer one is sped up, so a weight of six
characters is said in about two seconds. "ok" and "fail" are tones made by sox.

All clips are 22,050 Hz, 16-bit, mono WAV. Dither is off, so building twice gives the same
bytes. Any failing step exits non-zero and leaves no half-written output.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import wave

RATE = 22050
MIN_SECONDS = 0.20
MAX_SECONDS = 0.37
# A clip that has to be padded or sped up is brought to a length just inside the range.
PAD_TO = 0.21
SPEED_TO = 0.36

SPOKEN = [
    ("0", "ling2"), ("1", "yi1"), ("2", "er4"), ("3", "san1"), ("4", "si4"),
    ("5", "wu3"), ("6", "liu4"), ("7", "qi1"), ("8", "ba1"), ("9", "jiu3"),
    ("point", "dian3"),
]

# sox synth arguments of each part of a tone; the parts are joined in order.
TONES = {
    # two short rising notes
    "ok": [["synth", "0.09", "sine", "880", "fade", "q", "0.005", "0.09", "0.02", "vol", "0.6"],
           ["synth", "0.14", "sine", "1320", "fade", "q", "0.005", "0.14", "0.04", "vol", "0.6"]],
    # a low, falling double buzz
    "fail": [["synth", "0.16", "square", "440", "fade", "q", "0.005", "0.16", "0.02", "vol", "0.3"],
             ["synth", "0.04", "sine", "0", "vol", "0"],
             ["synth", "0.30", "square", "262", "fade", "q", "0.005", "0.30", "0.06", "vol", "0.3"]],
}

OUT_FORMAT = ["-r", str(RATE), "-b", "16", "-c", "1", "-e", "signed-integer"]


def run(args):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.stderr.write("make_sound_clips: %s failed:\n%s" % (" ".join(args),
                                                              result.stderr.decode(errors="replace")))
        sys.exit(1)


def wav_seconds(path):
    with wave.open(path, "rb") as w:
        return w.getnframes() / float(w.getframerate())


def check_format(name, path):
    with wave.open(path, "rb") as w:
        if (w.getframerate(), w.getsampwidth(), w.getnchannels()) != (RATE, 2, 1):
            sys.stderr.write("make_sound_clips: %s is not %d Hz 16-bit mono\n" % (name, RATE))
            sys.exit(1)


def spoken_clip(tools, work, name, pinyin):
    raw = os.path.join(work, name + ".raw.wav")
    trimmed = os.path.join(work, name + ".trim.wav")
    done = os.path.join(work, name + ".wav")
    run([tools.espeak, "-v", "cmn-latn-pinyin", "-w", raw, pinyin])
    # silence at the start, then (reversed) at the end; normalised so all digits sound alike
    run([tools.sox, "-D", "-V1", raw] + OUT_FORMAT + [trimmed, "silence", "1", "0.01", "1%",
        "reverse", "silence", "1", "0.01", "1%", "reverse", "norm", "-1"])
    seconds = wav_seconds(trimmed)
    if seconds <= 0.0:
        sys.stderr.write("make_sound_clips: %s (%s) came out silent\n" % (name, pinyin))
        sys.exit(1)
    if seconds < MIN_SECONDS:
        run([tools.sox, "-D", "-V1", trimmed] + OUT_FORMAT + [done, "pad", "0", "%.4f" % (PAD_TO - seconds)])
    elif seconds > MAX_SECONDS:
        run([tools.sox, "-D", "-V1", trimmed] + OUT_FORMAT + [done, "tempo", "-s", "%.4f" % (seconds / SPEED_TO)])
    else:
        os.replace(trimmed, done)
    seconds = wav_seconds(done)
    if not MIN_SECONDS <= seconds <= MAX_SECONDS:
        sys.stderr.write("make_sound_clips: %s is %.3f s, outside %.2f..%.2f s\n"
                         % (name, seconds, MIN_SECONDS, MAX_SECONDS))
        sys.exit(1)
    return done


def tone_clip(tools, work, name, parts):
    files = []
    for index, synth in enumerate(parts):
        part = os.path.join(work, "%s.%d.wav" % (name, index))
        run([tools.sox, "-D", "-V1", "-n"] + OUT_FORMAT + [part] + synth)
        files.append(part)
    done = os.path.join(work, name + ".wav")
    run([tools.sox, "-D", "-V1"] + files + OUT_FORMAT + [done])
    return done


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_file(path, data):
    # Whole or not at all: the compiler never sees half a file.
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def cpp_source(clips):
    lines = [
        "// Written by tools/make_sound_clips.py at build time: the sound clips the program carries.",
        '#include "platform/sound.h"',
        "",
        "namespace orvane::platform {",
        "namespace {",
        "",
    ]
    for index, (name, data) in enumerate(clips):
        lines.append('// "%s", %d bytes' % (name, len(data)))
        lines.append("const unsigned char kClip%d[] = {" % index)
        for start in range(0, len(data), 16):
            lines.append("    " + ", ".join("0x%02x" % b for b in data[start:start + 16]) + ",")
        lines.append("};")
        lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("std::string_view carriedClipFile(std::string_view name) {")
    for index, (name, _) in enumerate(clips):
        lines.append('  if (name == "%s")' % name)
        lines.append("    return {reinterpret_cast<const char*>(kClip%d), sizeof kClip%d};" % (index, index))
    lines.append("  return {};")
    lines.append("}")
    lines.append("")
    lines.append("}  // namespace orvane::platform")
    return ("\n".join(lines) + "\n").encode("ascii")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpp", required=True, help="the C++ source that carries the clips")
    parser.add_argument("--wavs", help="a folder that also receives the clips as .wav files")
    parser.add_argument("--espeak", default="espeak-ng")
    parser.add_argument("--sox", default="sox")
    tools = parser.parse_args()
    clips = []
    with tempfile.TemporaryDirectory(prefix="orvane-clips-") as work:
        for name, pinyin in SPOKEN:
            path = spoken_clip(tools, work, name, pinyin)
            check_format(name, path)
            clips.append((name, read_bytes(path)))
        for name, parts in TONES.items():
            path = tone_clip(tools, work, name, parts)
            check_format(name, path)
            clips.append((name, read_bytes(path)))
    if tools.wavs:
        os.makedirs(tools.wavs, exist_ok=True)
        for name, data in clips:
            write_file(os.path.join(tools.wavs, name + ".wav"), data)
    write_file(tools.cpp, cpp_source(clips))


if __name__ == "__main__":
    main()
