#!/usr/bin/env python3
"""scripts/standalone.py BUILD [--all | --base REV]: each source that a change may have left
compiling only inside its unity batch, compiled on its own.

The target qv_standalone of a unity build (cmake/QvStandalone.cmake) compiles every source of a
batch but its first alone, syntax only. That parses the Qt and library headers once per file, as
a QV_UNITY=0 build does, and costs several times the unity build itself; so CI builds only the
part a change can affect: the sources changed since BASE (committed, uncommitted or new) and
those that read a header which dropped one of its includes, directly or through other headers.
Whether a file compiles alone depends only on what the files it includes bring, so every other
file stands as it stood at BASE.

BASE: --base REV, else $QV_STANDALONE_BASE, else the fork point from main (origin/main or main)
when HEAD is not on main, else the newest commit on main's first-parent line that is more than
QV_STANDALONE_HOURS (3) older than HEAD, so that every commit of a submission is covered. Without
one (a shallow clone, a young history) and with --all, every file.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s*(["<])([^">]+)[">]', re.M)
SOURCE = (".cpp", ".c")
HEADER = (".h", ".hpp")


def git(*args):
    r = subprocess.run(["git", *args], cwd=ROOT, capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else None


def find_base():
    base = os.environ.get("QV_STANDALONE_BASE")
    if base:
        return base
    for ref in ("origin/main", "main"):
        if git("rev-parse", "--verify", "-q", ref):
            fork = git("merge-base", "HEAD", ref)
            if fork and fork != git("rev-parse", "HEAD"):
                return fork
            break
    # On main: the commits of the last few hours (QV_STANDALONE_HOURS, 3 unless set), which hold
    # a whole submission however many commits and merges it made, not only its last one.
    hours = float(os.environ.get("QV_STANDALONE_HOURS", "3"))
    log = git("log", "--first-parent", "--format=%H %ct", "HEAD") or ""
    commits = [line.split() for line in log.splitlines()]
    if not commits:
        return None
    since = int(commits[0][1]) - hours * 3600
    for rev, when in commits[1:]:
        if int(when) < since:
            return rev
    return None


def read(path):
    try:
        return open(os.path.join(ROOT, path), encoding="utf-8", errors="replace").read()
    except OSError:
        return None


def include_lines(text):
    """The includes of a file's text, in order."""
    return [m.group(0).strip() for m in INCLUDE.finditer(text)]


def dropped_include(old, new):
    """Whether the new text of a header lacks an include the old one had (or is gone)."""
    if old is None:
        return False
    return new is None or bool(set(include_lines(old)) - set(include_lines(new)))


def includers(files):
    """header -> the files that include it (an include of a project path, quoted or angled)."""
    users = {}
    for f in files:
        try:
            text = open(os.path.join(ROOT, f), encoding="utf-8", errors="replace").read()
        except OSError:
            continue
        for kind, name in INCLUDE.findall(text):
            candidates = [name]
            if kind == '"':
                candidates.append(os.path.normpath(os.path.join(os.path.dirname(f), name)))
            for c in candidates:
                if os.path.isfile(os.path.join(ROOT, c)):
                    users.setdefault(c, set()).add(f)
                    break
    return users


def main():
    args = sys.argv[1:]
    if not args or args[0].startswith("-"):
        sys.exit(__doc__)
    build, rest = args[0], args[1:]
    jobs = str(len(os.sched_getaffinity(0)))
    base = None
    if rest[:1] == ["--base"] and len(rest) == 2:
        base = rest[1]
    elif rest not in ([], ["--all"]):
        sys.exit(__doc__)
    elif not rest:
        base = find_base()
    if base is None:
        print("Standalone check: every source (no base to compare with).", flush=True)
        return subprocess.call(["cmake", "--build", build, "-j", jobs, "--target", "qv_standalone"])

    tracked = git("ls-files").splitlines() + git("ls-files", "--others", "--exclude-standard").splitlines()
    files = [f for f in tracked if f.endswith(SOURCE + HEADER)]
    changed = git("diff", "--name-only", base)
    if changed is None:
        sys.exit(f"Standalone check: no revision {base}")
    changed = set(changed.splitlines()) | set(git("ls-files", "--others", "--exclude-standard").splitlines())
    # The changed sources, and everything that reads a header which dropped an include,
    # through any number of headers: a header that still includes all it did gives its readers
    # at least what it gave them (a declaration of its own that it drops fails the unity build
    # as well).
    users = includers(files)
    affected = {f for f in changed if f.endswith(SOURCE + HEADER)}
    todo = []
    for f in affected:
        if f.endswith(HEADER) and dropped_include(git("show", f"{base}:{f}"), read(f)):
            todo.extend(users.get(f, ()))
    while todo:
        f = todo.pop()
        if f not in affected:
            affected.add(f)
            todo.extend(users.get(f, ()))

    # The check's object of each source (a source of several targets has several).
    targets = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], capture_output=True,
                             text=True, check=True).stdout
    objects = {}
    for m in re.finditer(r"^(CMakeFiles/[^/\s]+_alone\.dir/(\S+)\.o):", targets, re.M):
        objects.setdefault(m.group(2), []).append(m.group(1))
    wanted = sorted(o for f in affected for o in objects.get(f, ()))
    short = git("rev-parse", "--short", base) or base
    print(f"Standalone check: {len(wanted)} of {sum(map(len, objects.values()))} sources, those changed"
          f" since {short} or that read a header which dropped an include (a batch's first file"
          " compiles alone in the build).", flush=True)
    if not wanted:
        return 0
    return subprocess.call(["cmake", "--build", build, "-j", jobs, "--target", *wanted, "--", "-k", "0"])


if __name__ == "__main__":
    sys.exit(main())
