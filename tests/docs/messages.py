"""The error and warning lines kavo-brand can print, read from its sources.

A message is written in the code as an expression handed to one of a few
places that print it (a brand check's finding, a build's or a publish's
failure, a line on standard error); its literal pieces are the message's
fixed text and everything else is a value filled in when it is printed.
Each message becomes a template: the literal pieces in order, `…` for each
value. The operators' troubleshooting table has one row per template.
"""

import re
from pathlib import Path

PLACEHOLDER = "…"

# Where kavo-brand's check, build and publish get the lines they print:
# its own sources, and the engine's pieces whose messages `check` passes on
# (the skin linter and the skin packer).
SOURCES = ["tools/kavo-brand/*.cpp", "src/skin/skin_lint.cpp", "src/skin/skin_pack.cpp"]

# A call that prints (or hands up for printing) the message in the given
# argument (counted from 0).
SINK_CALLS = [
    (re.compile(r"(?<![\w:])(?:(?:m_)?check\.)?(?:Error|Warn)\("), None),  # (FILE, [LINE,] MESSAGE)
    (re.compile(r"(?<![\w.])Fail\(error,\s*"), None),  # Fail(error, MESSAGE)
    (re.compile(r"(?<![\w.])Failed\(error,\s*"), None),
    (re.compile(r"(?<![\w.])Fail\((?!error\b)"), 0),  # Fail(MESSAGE)
    (re.compile(r"(?<![\w])(?:lint\.)?Report\("), 1),
]
# `error = MESSAGE;`: the message a failing step hands up.
ERROR_ASSIGNMENT = re.compile(r"(?<![\w.>])error\s*=\s*(?!=)")
# The skin linter's value checks: `return what + MESSAGE;`.
VALUE_PROBLEM = re.compile(r"\breturn\s+(?=what\s*\+)")
# A line printed directly: fprintf(stderr, "error: ..." or "warning: ...").
PRINTED = re.compile(r'fprintf\(\s*stderr\s*,\s*(?="(?:error|warning): )')
# A finding made in place: push_back({file, line, MESSAGE}).
PUSHED_FINDING = re.compile(r"push_back\(\{")


def strip_comments(text):
    """The source with comments blanked out, string literals kept."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == '"' or (c == "'" and not text[i - 1 : i].isalnum()):
            j = i + 1
            while j < len(text) and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i : j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = len(text) if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            out.append(" ")
            i = len(text) if j < 0 else j + 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def split_top(text, separator):
    """`text` split at `separator` characters outside brackets and literals."""
    parts, depth, start, i = [], 0, 0, 0
    while i < len(text):
        c = text[i]
        if c == '"' or c == "'":
            j = i + 1
            while j < len(text) and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == separator and depth == 0:
            parts.append(text[start:i])
            start = i + 1
        i += 1
    parts.append(text[start:])
    return parts


def balanced(text, start):
    """The text from `start` to the bracket closing the one before it (or
    to the `;` ending the statement), and where it ends."""
    depth, i = 0, start
    while i < len(text):
        c = text[i]
        if c == '"' or c == "'":
            j = i + 1
            while j < len(text) and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return text[start:i], i
            depth -= 1
        elif c == ";" and depth == 0:
            return text[start:i], i
        i += 1
    return text[start:], i


LITERAL = re.compile(r'\s*(?:u8)?"((?:[^"\\]|\\.)*)"\s*')
WRAPPED_LITERAL = re.compile(r'\s*std::string\(\s*((?:(?:u8)?"(?:[^"\\]|\\.)*"\s*)+)\)\s*$')


def unescape(body):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), body)


def literal_text(operand):
    """The text of an operand made only of string literals, else None."""
    wrapped = WRAPPED_LITERAL.match(operand)
    if wrapped:
        operand = wrapped.group(1)
    pieces, at = [], 0
    while at < len(operand):
        m = LITERAL.match(operand, at)
        if not m:
            return None
        pieces.append(unescape(m.group(1)))
        at = m.end()
    return "".join(pieces) if pieces else None


def normalise(text):
    """One space for every run of white space; placeholders merged."""
    text = re.sub(r"\s+", " ", text).strip()
    return re.sub(re.escape(PLACEHOLDER) + r"(\s*" + re.escape(PLACEHOLDER) + ")+", PLACEHOLDER, text)


def template_of(expression):
    out = []
    for operand in split_top(expression, "+"):
        text = literal_text(operand)
        out.append(PLACEHOLDER if text is None else text)
    return normalise("".join(out))


def printf_template(arguments):
    text = literal_text(split_top(arguments, ",")[0]) or ""
    text = re.sub(r"^(error|warning): ", "", text)
    return normalise(re.sub(r"%[-+ #0-9.]*[a-z]+", PLACEHOLDER, text))


def has_fixed_text(template):
    """A template that says something of its own (not only values joined)."""
    return len(re.findall(r"[A-Za-z]{2,}", template.replace(PLACEHOLDER, " "))) > 0


def extract(root):
    """{template: [file:line, ...]} for every message of the sources."""
    found = {}
    files = sorted({p for pattern in SOURCES for p in Path(root).glob(pattern)})
    for path in files:
        text = strip_comments(path.read_text(encoding="utf-8"))

        def add(template, at):
            if not has_fixed_text(template):
                return
            line = text.count("\n", 0, at) + 1
            found.setdefault(template, []).append(f"{path.relative_to(root)}:{line}")

        for pattern, index in SINK_CALLS:
            for m in pattern.finditer(text):
                arguments, _ = balanced(text, m.end())
                parts = split_top(arguments, ",")
                part = parts[-1] if index is None else (parts[index] if index < len(parts) else None)
                if part is not None:
                    add(template_of(part), m.start())
        for pattern in (ERROR_ASSIGNMENT, VALUE_PROBLEM):
            for m in pattern.finditer(text):
                expression, _ = balanced(text, m.end())
                add(template_of(expression), m.start())
        for m in PRINTED.finditer(text):
            arguments, _ = balanced(text, m.end())
            add(printf_template(arguments), m.start())
        for m in PUSHED_FINDING.finditer(text):
            fields, _ = balanced(text, m.end())
            parts = split_top(fields, ",")
            if len(parts) == 3:
                add(template_of(parts[2]), m.start())
    return found


def template_pattern(template):
    """A row's message cell matches a template when it reads the same, any
    text standing for each value."""
    pieces = [re.escape(p) for p in template.split(PLACEHOLDER)]
    return re.compile(".+?".join(pieces).replace(r"\ ", r"\s*") + "$", re.S)


def literal_texts(root):
    """Every string literal of the sources (adjacent ones joined), for rows
    of messages that a helper function composes."""
    texts = []
    for pattern in SOURCES:
        for path in sorted(Path(root).glob(pattern)):
            text = strip_comments(path.read_text(encoding="utf-8"))
            for m in re.finditer(r'(?:(?:u8)?"(?:[^"\\]|\\.)*"\s*)+', text):
                texts.append(normalise(literal_text(m.group(0)) or ""))
    return texts


def pieces_in(row, texts):
    """True when every fixed piece of a row's message is in some literal."""
    pieces = [p.strip() for p in row.split(PLACEHOLDER) if len(p.strip()) >= 4]
    return bool(pieces) and all(any(p in t for t in texts) for p in pieces)
