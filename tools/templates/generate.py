#!/usr/bin/env python3
"""Lays out ahead of time every `quote<"...">` template of the core.

The builder lays a template's text out as wire records in the compiler's
constant evaluator (src/builder/template_layout.hpp), and that costs every clean
build of a user's crate: about 40 ms of clang's front end and 20 ms of
g++'s for the core's templates. This script reads every `quote<"...">` text
of src/, lays each out as the builder does, and writes
src/builder/templates.hpp: one explicit specialization of `quote` per text,
the image spelled out, so the compiler only reads it. A text with no entry
(a new template, before this script runs again) is still laid out by the
compiler, so a stale file costs time, never a wrong answer; and the unit
tests check every entry against the compiler's own layout
(tests/unit/builder_test.cpp), and CTest that the file is current.

    python3 tools/templates/generate.py            # rewrites the file
    python3 tools/templates/generate.py --check    # exits 1 if it is stale
"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
OUT = ROOT / "src" / "builder" / "templates.hpp"

# The builder's wire ops (src/wire/wire.hpp) and record size.
OPEN, CLOSE, IDENT, PUNCT = 1, 2, 3, 4
RECORD = 12
# What follows a run (ImageRun::Next).
END, HOLE, LITERAL = 0, 1, 2
OPERATORS = ["::", "=>", "->", "&&", ">>"]
PUNCT_CHARS = set("=<>!~+-*/%^&|@.,;:#$?'")
MAX_HOLES = 16


def ident_start(c):
    return c.isascii() and (c.isalpha() or c == "_")


def ident_char(c):
    return ident_start(c) or ("0" <= c <= "9")


def blank(c):
    return c in " \n\t"


def punct(c):
    return c not in "$'" and c in PUNCT_CHARS


def scan(text, out):
    """The builder's `image::scan`: hands each word of `text` to `out`."""
    if len(text) > 4096:
        raise ValueError("template text longer than 4096 bytes")
    n = len(text)

    def at(k):
        return text[k] if k < n else "\0"

    names = []
    depth = 0
    i = 0
    while i < n:
        c = text[i]
        end = i + 1
        if blank(c):
            i = end
            continue
        if ident_start(c):
            while ident_char(at(end)):
                end += 1
            out.record(IDENT, 0, 0, i, end - i)
        elif c == "$":
            while ident_char(at(end)):
                end += 1
            name = text[i + 1:end]
            if name not in names:
                if len(names) == MAX_HOLES:
                    raise ValueError("too many holes")
                names.append(name)
            out.hole(names.index(name))
        elif c in "([{":
            out.record(OPEN, {"(": 0, "{": 1, "[": 2}[c], 0, 0, 0)
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth < 0:
                raise ValueError("unbalanced delimiters")
            out.record(CLOSE, 0, 0, 0, 0)
        elif c == "'" and ident_start(at(end)):
            while ident_char(at(end)):
                end += 1
            out.record(PUNCT, ord("'"), 1, 0, 0)
            out.record(IDENT, 0, 0, i + 1, end - i - 1)
        elif "0" <= c <= "9" or c == '"':
            while end < n and not blank(text[end]):
                end += 1
            out.literal(i, end - i)
        elif punct(c):
            while punct(at(end)):
                end += 1
            k = i
            while k < end:
                pair = k + 1 < end and text[k:k + 2] in OPERATORS
                out.record(PUNCT, ord(text[k]), 1 if pair else 0, 0, 0)
                if pair:
                    out.record(PUNCT, ord(text[k + 1]), 0, 0, 0)
                k += 2 if pair else 1
        else:
            raise ValueError(f"character {c!r} is not in the template language")
        i = end
    if depth != 0:
        raise ValueError("unbalanced delimiters")


class Counter:
    def __init__(self):
        self.bytes = self.literal_bytes = self.records = self.holes = 0
        self.runs = 1

    def record(self, op, arg0, arg1, at, length):
        self.bytes += RECORD + length
        self.records += 0 if op == CLOSE else 1

    def hole(self, n):
        self.runs += 1
        self.holes = max(self.holes, n + 1)

    def literal(self, at, length):
        self.runs += 1
        self.bytes += length
        self.literal_bytes += length


class Layout:
    """The builder's `image::Layout`, for a little-endian machine."""

    def __init__(self, text, shape):
        self.text = text.encode()
        self.bytes = [0] * max(shape.bytes, 1)
        self.record_at = [0] * max(shape.records, 1)
        self.runs = []
        self.literal_at = shape.bytes - shape.literal_bytes
        self.b = self.r = 0

    def record(self, op, arg0, arg1, at, length):
        if op != CLOSE:
            self.record_at[self.r] = self.b
            self.r += 1
        self.bytes[self.b] = op
        self.bytes[self.b + 1] = arg0
        self.bytes[self.b + 2] = arg1
        self.bytes[self.b + 8] = length & 0xFF
        self.bytes[self.b + 9] = length >> 8
        self.b += RECORD
        self.bytes[self.b:self.b + length] = self.text[at:at + length]
        self.b += length

    def end_run(self, next_, hole, at, length):
        self.runs.append((self.b, self.r, next_, hole, at, length))

    def hole(self, n):
        self.end_run(HOLE, n, 0, 0)

    def literal(self, at, length):
        self.end_run(LITERAL, 0, self.literal_at, length)
        self.bytes[self.literal_at:self.literal_at + length] = self.text[at:at + length]
        self.literal_at += length


# A string literal: plain, or raw without a delimiter (`R"(...)"`).
STRING = r'(?:"(?:[^"\\\n]|\\.)*"|R"\((?:.|\n)*?\)")'
QUOTE = re.compile(r"\bquote\s*<\s*((?:" + STRING + r"\s*)+)>")
ESCAPES = {"\\": "\\", '"': '"', "'": "'", "n": "\n", "t": "\t"}


def unquote(literals):
    """The text of adjacent C++ string literals."""
    text = []
    for literal in re.findall(STRING, literals):
        if literal.startswith('R"('):
            text.append(literal[3:-2])
            continue
        body = literal[1:-1]
        i = 0
        while i < len(body):
            if body[i] == "\\":
                if body[i + 1] not in ESCAPES:
                    raise ValueError(f"escape \\{body[i + 1]} in a template text")
                text.append(ESCAPES[body[i + 1]])
                i += 2
            else:
                text.append(body[i])
                i += 1
    return "".join(text)


def quoted(text):
    """`text` as one C++ string literal."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t") + '"'


def code(source):
    """`source` without its comments (which show templates too)."""
    out = []
    i, n = 0, len(source)
    while i < n:
        if source.startswith("//", i):
            i = source.find("\n", i)
            i = n if i < 0 else i
        elif source.startswith("/*", i):
            i = source.find("*/", i) + 2
        elif source.startswith('R"(', i):
            j = source.find(')"', i + 3)
            out.append(source[i:j + 2])
            i = j + 2
        elif source[i] in "\"'":
            quote = source[i]
            j = i + 1
            while j < n and source[j] != quote:
                j += 2 if source[j] == "\\" else 1
            out.append(source[i:j + 1])
            i = j + 1
        else:
            out.append(source[i])
            i += 1
    return "".join(out)


def texts():
    """Every template text of src/, each once, in the order of the files
    (sorted) and of the texts in them; the builder's own folder, which
    defines templates and uses none, left out."""
    found = []
    for path in sorted((ROOT / "src").rglob("*")):
        if path.suffix not in (".cpp", ".hpp") or path.parent == OUT.parent:
            continue
        source = code(path.read_text())
        uses = len(re.findall(r"\bquote\s*<", source))
        matches = list(QUOTE.finditer(source))
        if len(matches) != uses:
            raise ValueError(f"{path.relative_to(ROOT)}: {uses} quote<...> uses, of which {len(matches)} "
                             "have a text this script reads (adjacent plain or R\"(...)\" literals)")
        for match in matches:
            text = unquote(match.group(1))
            if text not in found:
                found.append(text)
    return found


def numbers(values, per_line):
    lines = []
    for k in range(0, len(values), per_line):
        lines.append("        " + ", ".join(str(v) for v in values[k:k + per_line]) + ",")
    return "\n".join(lines)


def image_string(values):
    """Image bytes as adjacent string literals, which the compiler reads
    far faster than a list of numbers: printable ASCII as it is, every
    other byte an octal escape (three digits where a digit follows)."""
    parts, line = [], ""
    for k, v in enumerate(values):
        c = chr(v)
        if c in "\\\"":
            line += "\\" + c
        elif 32 <= v < 127:
            line += c
        elif k + 1 < len(values) and 48 <= values[k + 1] <= 57:
            line += "\\%03o" % v
        else:
            line += "\\%o" % v
        if len(line) >= 90:
            parts.append(line)
            line = ""
    if line or not parts:
        parts.append(line)
    return "\n    ".join(f'"{p}"' for p in parts)


def entry(text):
    shape = Counter()
    scan(text, shape)
    layout = Layout(text, shape)
    scan(text, layout)
    layout.end_run(END, 0, 0, 0)
    runs = "\n".join("        {%d, %d, %d, %d, %d, %d}," % run for run in layout.runs)
    return (
        "template <>\n"
        f"inline constexpr Template<{shape.bytes}, {shape.records}, {shape.runs}, {shape.holes}> quote<\n"
        f"    {quoted(text)}> = {{\n"
        f"    {{\n{runs}\n    }},\n"
        f"    {{\n{numbers(layout.record_at, 16)}\n    }},\n"
        f"    {image_string(layout.bytes)},\n"
        "};\n"
    )


def generate():
    all_texts = texts()
    listed = "".join(f" \\\n    X({quoted(text)})" for text in all_texts)
    return (
        "// Generated by tools/templates/generate.py from the quote<\"...\"> texts of\n"
        "// src/; do not edit by hand. To regenerate, from the repository root:\n"
        "//   python3 tools/templates/generate.py\n"
        "//\n"
        "// Every template of the core laid out ahead (see builder.hpp): the\n"
        "// compiler reads each image instead of laying it out in its constant\n"
        "// evaluator at every build. Included by builder.hpp only.\n"
        "#pragma once\n"
        "\n"
        "// Every text laid out here, for the test that checks each image against\n"
        "// the compiler's own layout.\n"
        f"#define QUILLET_LAID_OUT_TEMPLATES(X){listed}\n"
        "\n"
        "namespace quillet::builder {\n"
        "\n"
        + "\n".join(entry(text) for text in all_texts)
        + "\n}  // namespace quillet::builder\n"
    )


def main():
    text = generate()
    if sys.argv[1:] == ["--check"]:
        if not OUT.exists() or OUT.read_text() != text:
            print(f"{OUT.relative_to(ROOT)} is not what tools/templates/generate.py makes of src/; "
                  "run python3 tools/templates/generate.py", file=sys.stderr)
            return 1
        print(f"{OUT.relative_to(ROOT)} is current")
        return 0
    if sys.argv[1:]:
        print(__doc__, file=sys.stderr)
        return 2
    OUT.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
