#!/usr/bin/env python3
"""scripts/include-record.py ROOT BUILD TOPS SKIP OUT: what the compiler reads, for the include
check (cmake/QvCheckIncludes.cmake), which runs it.

Every compile of the build (BUILD/compile_commands.json, but for the standalone check's copies)
runs again through the compiler's preprocessor (-E -dI -H): its line markers say which file the
compiler is in, -dI prints every #include, #include_next and #import it carries out, with the
header's name as it finally reads it (after macros), also where the header is not opened again
(#pragma once, guards), and -H lists on its own stream the files it opens. So the record is what
the compiler read, whatever bytes a file holds, and a unity object names each member's includes
under that member. The output holds the text of raw strings as it stands, whose lines may read
as the compiler's own: an include line that opened nothing and names no file opened before is
such text, and a line marker the -H list does not match is refused. Files under the folders
TOPS (";"-separated) that no compile reads, but for those whose path from ROOT matches the
regex SKIP, go through the preprocessor on their own with the flags of the nearest compile, as
the files the build would read first if one included them. Each compile's record is kept in
BUILD/qv_include_record.cache until its object is built again or a project file it read (or that
file's folder) changes.

OUT gets one line per fact, every path from ROOT:
  F path              a file under TOPS (the check places each in its folder's rules)
  I includer|header   includer, a file under TOPS, includes header, a file of the tree
  X text              something the check refuses as it stands (a compile the preprocessor
                      failed, a path the check cannot carry, a line marker in a project file)
A path with a character that CMake's lists or the record cannot carry (";", "[", "]", "|", a
backslash, a quote, "$", braces, control characters) is never written as a path: an X line
names it, escaped.
"""
import bisect
import functools
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

MARKER = re.compile(rb'# \d+ "((?:[^"\\]|\\.)*)"((?: \d)*)$')
DIRECTIVE = re.compile(rb'#(include|include_next|import) ([<"])(.*)[>"]$')
UNSAFE = re.compile(r'[\x00-\x1f\x7f;\[\]|\\"${}\udc80-\udcff]')
OPENED = re.compile(rb"^(\.+) (.*)$")
# The compiler's own diagnostics, as against the -H list on the same stream (whose header names
# may hold "error", as system_error does).
DIAGNOSTIC = re.compile(r"^\S.*?: (?:fatal )?error: ")
# The preprocessed output's tokens, as far as a raw string's start needs them: a quote or an R
# inside another literal, a number (digit separators) or a name opens none.
RAW_CANDIDATE = re.compile(rb'R"[^ ()\\\t\v\f\r\n"]{0,16}\(')
TOKEN = re.compile(rb'''
    (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^ ()\\\t\v\f\r\n"]{0,16})\()
  | (?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*"?
  | (?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*'?
  | \.?[0-9](?:'[0-9A-Za-z_]|[eEpP][+-]|[0-9A-Za-z_.])*
  | [A-Za-z_$\x80-\xff][0-9A-Za-z_$\x80-\xff]*
  | [ \t]+
  | .''', re.X | re.S)
# GCC's word for a line marker of its own form written in a source (-Wpedantic): after one, the
# markers no longer say which file the compiler is in, nor does -H.
LINE_MARKER_WARNING = re.compile(rb"^(.*?):(\d+):\d+: warning: style of line directive is a GCC extension")


# Most files are met in many compiles.
realpath = functools.lru_cache(maxsize=None)(os.path.realpath)


def unquote(name):
    """A marker's file name as GCC writes it: a string with \\, \" and \\n escaped."""
    return re.sub(rb'\\(.)', lambda m: b'\n' if m.group(1) == b'n' else m.group(1), name)


def shown(path):
    """A path as an X line may hold it: what CMake cannot carry, escaped."""
    return UNSAFE.sub(lambda m: "\\x%02x" % ord(m.group(0)), path)


class Record:
    def __init__(self, root, build, tops):
        self.root = os.path.realpath(root)
        self.build = os.path.realpath(build)
        self.tops = tops
        self.files = set()    # files under TOPS the compiler entered
        self.edges = set()
        self.known = {}       # path -> its path from ROOT (None outside), as most recur

    def relative(self, path):
        """path from the top of the tree, or None outside it (or in the build folder)."""
        if path not in self.known:
            self.known[path] = self.find(path)
        return self.known[path]

    def find(self, path):
        real = realpath(path)
        if real == self.build or real.startswith(self.build + os.sep):
            return None
        rel = os.path.relpath(real, self.root)
        if rel == "." or rel == ".." or rel.startswith(".." + os.sep):
            return None
        return rel

    def held(self, rel):
        """Whether rel is a file under TOPS, whose includes the check holds to the rules."""
        return rel is not None and rel.split(os.sep, 1)[0] in self.tops


def include_dirs(args, cwd):
    """(quoted-only dirs, dirs of both kinds), in the order the compiler searches them."""
    quote, both = [], []
    i = 0
    while i < len(args):
        a = args[i]
        for flag, into in (("-iquote", quote), ("-I", both), ("-isystem", both), ("-idirafter", both)):
            if a == flag and i + 1 < len(args):
                into.append(os.path.join(cwd, args[i + 1]))
                i += 1
                break
            if a.startswith(flag) and len(a) > len(flag) and not a.startswith("-include"):
                into.append(os.path.join(cwd, a[len(flag):]))
                break
        i += 1
    return quote, both


def preprocess_args(command, source=None):
    """The compile's arguments for the preprocessor alone, output to standard output."""
    args = command["arguments"] if "arguments" in command else shlex.split(command["command"])
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD", "-w") or a.startswith("-Werror") or a.startswith("-o"):
            continue
        out.append(a)
    if source is not None:
        given = command["file"]
        out = [a for a in out if a != given and os.path.join(command["directory"], a) != given]
        out += ["-x", "c++", source]
    return out + ["-E", "-dI", "-H", "-Wpedantic", "-o", "-"]


def read_unit(record, command, source=None):
    """Runs one compile's preprocessor; returns (files entered, edges, errors)."""
    cwd = command["directory"]
    args = preprocess_args(command, source)
    main = source or os.path.join(cwd, command["file"])
    run = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    label = record.relative(main) or os.path.relpath(main, record.build)
    errors = []
    if run.returncode != 0:
        said = [l for l in run.stderr.decode("utf-8", "replace").splitlines()
                if not OPENED.match(l.encode("utf-8", "replace"))]
        lines = ([l for l in said if DIAGNOSTIC.match(l)] or said)[:3]
        errors.append("%s: the compiler could not read it (%s)"
                      % (shown(label), shown(" / ".join(lines) or "exit %d" % run.returncode)))
        return set(), set(), errors
    # -H: each file the compiler opens, one dot per level, on its own stream, where no text of a
    # file can stand in for it (a line marker of the compiler's form in a file can: refused).
    opened = []
    for line in run.stderr.splitlines():
        h = OPENED.match(line)
        if h:
            opened.append((len(h.group(1)), realpath(os.path.join(cwd, os.fsdecode(h.group(2))))))
            continue
        w = LINE_MARKER_WARNING.match(line)
        if w:
            where = record.relative(os.path.join(cwd, os.fsdecode(w.group(1))))
            if record.held(where):
                errors.append("%s:%s: a line marker of the compiler's own form: the check cannot tell"
                              " which file includes what after it" % (shown(where), w.group(2).decode()))
    quote_dirs, dirs = include_dirs(args, cwd)
    entered, edges = set(), set()
    seen = {realpath(main)}  # what the compiler has opened so far
    if record.held(record.relative(main)):
        entered.add(record.relative(main))
    stack = [main]   # the files as the compiler opened them
    base = None      # at the bottom: the main file, or "<command-line>" while -include files run
    pending = None   # (includer, directive, angled, name): an include not yet seen entering
    next_opened = 0
    lost = None

    def resolve(includer, directive, angled, name):
        search = ([] if angled else [os.path.dirname(includer)] + quote_dirs) + dirs
        for d in search:
            path = os.path.join(d, name)
            if os.path.isfile(path) and not (directive == b"include_next" and os.path.samefile(path, includer)):
                return path
        return None

    def edge(includer, header):
        rel_from = record.relative(includer)
        if not record.held(rel_from) or header is None:
            return
        rel_to = record.relative(header)
        if rel_to is None:
            return
        edges.add((rel_from, rel_to))

    def settle():
        # An include that opened nothing names a file the compiler had opened already (#pragma
        # once, a guard), or one of the same bytes: the first the search finds.
        nonlocal pending
        if pending is not None and record.held(record.relative(pending[0])):
            includer, directive, angled, name = pending
            header = resolve(includer, directive, angled, os.fsdecode(name))
            if header is not None and (realpath(header) in seen or same_as_seen(header)):
                edge(includer, header)
            pending = None

    def same_as_seen(header):
        # The compiler takes a #pragma once file with the bytes of one it opened for that one.
        try:
            size = os.path.getsize(header)
            with open(header, "rb") as f:
                data = f.read()
        except OSError:
            return False
        for other in seen:
            try:
                if os.path.getsize(other) == size and open(other, "rb").read() == data:
                    return True
            except OSError:
                pass
        return False

    def opener(i):
        # The file that -H says opened its i-th file: where the record stops making sense.
        if 0 <= i < len(opened):
            depth = opened[i][0]
            for d, path in reversed(opened[:i]):
                if d == depth - 1:
                    return record.relative(path) or label
        return label

    spans = raw_spans(run.stdout)
    starts = [a for a, _ in spans]
    for m in re.finditer(rb"\n(#[^\n]*)", b"\n" + run.stdout):
        # m.start() is where the line starts in the output itself.
        k = bisect.bisect_right(starts, m.start()) - 1
        if k >= 0 and m.start() < spans[k][1]:
            continue  # a raw string's text
        line = m.group(1)
        marker = MARKER.match(line)
        if marker:
            flags = marker.group(2).split()
            name = os.fsdecode(unquote(marker.group(1)))
            if b"1" in flags:
                path = os.path.join(cwd, name)
                real = realpath(path)
                if base != "<command-line>":
                    # The files entered here are those -H saw opened, in order and at their depth.
                    if next_opened >= len(opened) or opened[next_opened] != (len(stack), real):
                        lost = opener(next_opened)
                        break
                    next_opened += 1
                if pending is not None:
                    edge(pending[0], path)
                    pending = None
                elif base != "<command-line>":  # not an -include file of the command line
                    lost = opener(next_opened - 1)
                    break
                stack.append(path)
                seen.add(real)
                rel = record.relative(path)
                if record.held(rel):
                    entered.add(rel)
            elif b"2" in flags:
                settle()
                if len(stack) < 2:
                    lost = label
                    break
                stack.pop()
                if len(stack) == 1:
                    base = name
            elif len(stack) == 1:
                base = name
            # Any other marker only tells the line (or a #line's name): the file stays.
            continue
        directive = DIRECTIVE.match(line)
        if directive:
            settle()
            pending = (stack[-1], directive.group(1), directive.group(2) == b"<", directive.group(3))
    settle()
    if lost is None and (next_opened != len(opened) or len(stack) != 1):
        lost = label
    if lost is not None:
        errors.append("%s: the compiler's record of %s cannot be followed there (a line"
                      " that reads as one of its line markers?)" % (shown(lost), shown(label)))
    return entered, edges, errors


def raw_spans(out):
    """(start, end) of each raw string's text in the preprocessed output, in order. A line of the
    output that starts with "#" outside them is the compiler's (a marker, a directive it carried
    out, a pragma), never code, so no raw string opens on it."""
    spans = []
    p = 0  # how far the tokens are followed
    for cand in RAW_CANDIDATE.finditer(out):
        if cand.start() < p:
            continue
        line = out.rfind(b"\n", 0, cand.start()) + 1
        if line > p:
            p = line
        if out.startswith(b"#", line):
            p = cand.end()
            continue
        while p <= cand.start():
            t = TOKEN.match(out, p)
            p = t.end()
            if t.group("raw") is not None and t.start() <= cand.start() < t.end():
                close = b")" + t.group("delim") + b'"'
                end = out.find(close, p)
                if end < 0:
                    end = len(out)
                spans.append((p, end))
                p = end + len(close)
                break
    return spans


def stamp(path):
    try:
        return os.stat(path).st_mtime_ns
    except OSError:
        return None


def object_of(command):
    args = command["arguments"] if "arguments" in command else shlex.split(command["command"])
    for i, a in enumerate(args[:-1]):
        if a == "-o":
            return os.path.join(command["directory"], args[i + 1])
    return None


class Cache:
    """Each compile's record, kept in BUILD until its object is built again or a project file it
    read (or that file's folder) changes: a second check reads again only what changed."""

    def __init__(self, path):
        self.path = path
        self.version = "%s %s" % (stamp(os.path.abspath(__file__)), sys.version)
        self.old, self.new = {}, {}
        try:
            with open(path, encoding="utf-8", errors="surrogateescape") as f:
                kept = json.load(f)
            if kept.get("version") == self.version:
                self.old = kept["units"]
        except (OSError, ValueError, KeyError):
            pass

    def read(self, record, command):
        key = "\0".join([command["directory"], command["file"],
                         json.dumps(command.get("arguments")) + command.get("command", "")])
        obj = object_of(command)
        made = stamp(obj) if obj else None
        kept = self.old.get(key)
        if (kept is not None and made is not None and kept["object"] == made
                and all(stamp(p) == m for p, m in kept["stamps"])):
            self.new[key] = kept
            return set(kept["entered"]), {tuple(e) for e in kept["edges"]}, list(kept["errors"])
        entered, edges, errors = read_unit(record, command)
        if made is not None and not errors:
            paths = {os.path.join(command["directory"], command["file"])}
            for rel in entered:
                path = os.path.join(record.root, rel)
                paths |= {path, os.path.dirname(path)}
            self.new[key] = {"object": made, "stamps": sorted((p, stamp(p)) for p in paths),
                             "entered": sorted(entered), "edges": sorted(edges), "errors": errors}
        return entered, edges, errors

    def save(self):
        with open(self.path, "w", encoding="utf-8", errors="surrogateescape") as f:
            json.dump({"version": self.version, "units": self.new}, f)


def main():
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__, end="")
        return 0
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr, end="")
        return 2
    root, build, tops, skip, out = sys.argv[1:]
    record = Record(root, build, [t for t in tops.split(";") if t])
    skip = re.compile(skip)
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        commands = json.load(f)
    # The build's own compiles; the standalone check's copies of them stand apart.
    own = [c for c in commands if "_alone.dir/" not in c.get("output", c.get("command", ""))
           and "_alone.dir/" not in " ".join(c.get("arguments", []))]
    jobs = len(os.sched_getaffinity(0))
    errors = []
    with ThreadPoolExecutor(jobs) as pool:
        cache = Cache(os.path.join(build, "qv_include_record.cache"))
        for entered, edges, errs in pool.map(lambda c: cache.read(record, c), own):
            record.files |= entered
            record.edges |= edges
            errors += errs

        # Every file under TOPS, whatever its name (the names the check cannot carry, refused).
        walked = set()
        for top in record.tops:
            for folder, dirs, names in os.walk(os.path.join(record.root, top)):
                dirs[:] = [d for d in dirs if os.path.realpath(os.path.join(folder, d)) != record.build]
                for name in names:
                    rel = os.path.relpath(os.path.join(folder, name), record.root)
                    if UNSAFE.search(rel):
                        errors.append("%s: a file name the check cannot carry (a character of"
                                      " ; [ ] | \\ \" $ { } or a control character): rename it" % shown(rel))
                    elif rel in record.files or not skip.search(rel):
                        walked.add(rel)
        # What no compile reads: on its own, with the flags of the nearest compile of its folder
        # (a unity source stands for the folder of its target). What it enters is read with it.
        flags_of = {}
        for c in commands:
            source = os.path.join(c["directory"], c["file"])
            if source.endswith(".c"):
                continue
            rel = record.relative(source)
            if rel is None:
                rel = os.path.relpath(os.path.realpath(source), record.build).split("/CMakeFiles/")[0] + "/x"
            flags_of.setdefault(os.path.dirname(rel), c)

        def alone(rel):
            folder = os.path.dirname(rel)
            while folder not in flags_of and folder:
                folder = os.path.dirname(folder)
            command = flags_of.get(folder) or next(iter(flags_of.values()))
            return read_unit(record, command, os.path.join(record.root, rel))

        unread = sorted(walked - record.files)
        print("include-record: %d compiles, %d files no compile reads: %s" % (len(own), len(unread), " ".join(map(shown, unread))), file=sys.stderr)
        if unread and flags_of:
            for entered, edges, errs in pool.map(alone, unread):
                record.files |= entered
                record.edges |= edges
                errors += errs

    cache.save()
    lines = []
    for rel in sorted(walked | record.files):
        if not UNSAFE.search(rel):
            lines.append("F " + rel)
    for a, b in sorted(record.edges):
        if UNSAFE.search(a) or UNSAFE.search(b):
            errors.append("%s: includes %s, a file name the check cannot carry: rename it" % (shown(a), shown(b)))
        else:
            lines.append("I %s|%s" % (a, b))
    for e in dict.fromkeys(errors):
        lines.append("X " + e)
    with open(out, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
