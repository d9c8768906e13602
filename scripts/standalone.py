#!/usr/bin/env python3
"""scripts/standalone.py BUILD [--all | --base REV] [--list]: each file that a change may have left
compiling only inside its unity batch, or behind a precompiled header, compiled on its own.
--list names the objects instead of compiling them.
scripts/standalone.py --mark [REV]: records REV as the main the work since builds on.

The target qv_standalone of the build (cmake/QvStandalone.cmake) compiles every source alone,
and every header through a one-line source that includes it, syntax only. That parses the Qt and
library headers once per file and costs several times the unity build itself; so CI builds only
the part a change can affect: the sources and headers changed since BASE (committed,
uncommitted or new), and those that read a header which dropped one of its includes, directly
or through other headers. Whether a file compiles alone depends only on what the files it
includes bring, so every other file stands as it stood at BASE. A header is compiled through
its probe unless a checked source includes it before anything else, which checks it as well.

BASE: --base REV, else $QV_STANDALONE_BASE, else the fork point from main (origin/main or main)
when HEAD is not on main, else the commit that scripts/standalone-base names: the main that had
landed when the work on top of it began, so that the whole of a submission is checked however
many commits it holds and whatever dates they carry. The work on a branch moves the mark once,
before it merges: at its start, to the main it branches from (scripts/standalone.py --mark,
committed on the branch). Without a base (no
mark, a mark that HEAD does not descend from, a shallow clone) and with --all, every file.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARK = os.path.join("scripts", "standalone-base")
INCLUDE = re.compile(r'^\s*#\s*include\s*(["<])([^">]+)[">]', re.M)
DIRECTIVE = re.compile(r'^\s*#.*$', re.M)
SOURCE = (".cpp", ".c")
HEADER = (".h", ".hpp")
PROBES = "qv_standalone/"  # cmake/QvStandalone.cmake: <build>/qv_standalone/<header>.cpp


def git(*args):
    r = subprocess.run(["git", *args], cwd=ROOT, capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else None


def is_ancestor(rev, of="HEAD"):
    return subprocess.run(["git", "merge-base", "--is-ancestor", rev, of], cwd=ROOT,
                          capture_output=True).returncode == 0


def read_mark():
    """The commit id in scripts/standalone-base (comment lines start with #), or None."""
    text = read(MARK)
    for line in (text or "").splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            return line
    return None


def find_base():
    """(base, why) or (None, why)."""
    base = os.environ.get("QV_STANDALONE_BASE")
    if base:
        return base, "QV_STANDALONE_BASE"
    head = git("rev-parse", "HEAD")
    for ref in ("origin/main", "main"):
        if git("rev-parse", "--verify", "-q", ref):
            fork = git("merge-base", "HEAD", ref)
            if fork and fork != head:
                return fork, f"the fork from {ref}"
            break
    # On main: a submission is what a branch's work added on top of what had landed; its commits'
    # dates say nothing of that (a branch merged as it stands keeps the dates of its commits).
    mark = read_mark()
    if not mark:
        return None, f"{MARK} names no commit"
    if not git("rev-parse", "--verify", "-q", mark + "^{commit}"):
        return None, f"{MARK} names {mark}, which this clone does not hold"
    if not is_ancestor(mark):
        return None, f"{MARK} names {mark}, which HEAD does not descend from"
    return mark, MARK


def mark(rev):
    """Writes scripts/standalone-base. Without REV: HEAD, which when the work on a branch
    starts, before it merges, is the main that landed (a repository kept from earlier work has
    that work's start at the bottom of its reflog, so the reflog cannot tell)."""
    if rev is None:
        rev = "HEAD"
    full = git("rev-parse", "--verify", "-q", rev + "^{commit}")
    if not full:
        sys.exit(f"standalone.py --mark: no commit {rev}")
    if not is_ancestor(full):
        sys.exit(f"standalone.py --mark: HEAD does not descend from {rev}")
    with open(os.path.join(ROOT, MARK), "w", encoding="utf-8") as f:
        f.write("# The main that the work since builds on: CI compiles alone every file changed since\n"
                "# (scripts/standalone.py). The work on a branch moves it once, at its start, before\n"
                "# it merges: python3 scripts/standalone.py --mark, committed on the branch.\n"
                f"{full}\n")
    subject = git("log", "-1", "--format=%h %s", full)
    print(f"{MARK}: {subject}\nCommit it; the check now covers what changed since.")
    return 0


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


def resolve(f, kind, name):
    """The project file an include of f names, or None (a system or generated header)."""
    candidates = [name]
    if kind == '"':
        candidates.append(os.path.normpath(os.path.join(os.path.dirname(f), name)))
    for c in candidates:
        if os.path.isfile(os.path.join(ROOT, c)):
            return c
    return None


def includers(files):
    """header -> the files that include it (an include of a project path, quoted or angled)."""
    users = {}
    for f in files:
        for kind, name in INCLUDE.findall(read(f) or ""):
            target = resolve(f, kind, name)
            if target:
                users.setdefault(target, set()).add(f)
    return users


def first_include(f):
    """The project header that source f includes before any other directive, or None."""
    m = DIRECTIVE.search(read(f) or "")
    inc = m and INCLUDE.match(m.group(0))
    return resolve(f, inc.group(1), inc.group(2)) if inc else None


def usage_error():
    """A command line this script does not take: its usage on standard error, exit code 2."""
    print(__doc__, file=sys.stderr, end="")
    sys.exit(2)


def main():
    args = sys.argv[1:]
    if any(a in ("-h", "--help") for a in args):
        print(__doc__, end="")
        return 0
    if "" in args:
        usage_error()  # an empty BUILD or REV is no folder or revision
    if args[:1] == ["--mark"] and len(args) <= 2:
        return mark(args[1] if len(args) == 2 else None)
    if not args or args[0].startswith("-"):
        usage_error()
    build, rest = args[0], args[1:]
    listing = "--list" in rest
    rest = [a for a in rest if a != "--list"]
    jobs = str(len(os.sched_getaffinity(0)))
    base, why = None, "--all"
    if rest[:1] == ["--base"] and len(rest) == 2:
        base, why = rest[1], "--base"
    elif rest not in ([], ["--all"]):
        usage_error()
    elif not rest:
        base, why = find_base()
    if base is None:
        print(f"Standalone check: every source and header ({why}).", flush=True)
        if listing:
            return 0
        return subprocess.call(["cmake", "--build", build, "-j", jobs, "--target", "qv_standalone"])

    untracked = git("ls-files", "--others", "--exclude-standard").splitlines()
    files = [f for f in git("ls-files").splitlines() + untracked if f.endswith(SOURCE + HEADER)]
    changed = git("diff", "--name-only", base)
    if changed is None:
        sys.exit(f"Standalone check: no revision {base}")
    changed = set(changed.splitlines()) | set(untracked)
    # The changed sources and headers, and everything that reads a header which dropped an
    # include, through any number of headers: a header that still includes all it did gives its
    # readers at least what it gave them (a declaration of its own that it drops fails the unity
    # build as well). A header that gains a use of what it does not include fails on its own.
    users = includers(files)
    affected = {f for f in changed if f.endswith(SOURCE + HEADER) and os.path.isfile(os.path.join(ROOT, f))}
    todo = []
    for f in changed:
        if f.endswith(HEADER) and dropped_include(git("show", f"{base}:{f}"), read(f)):
            todo.extend(users.get(f, ()))
    while todo:
        f = todo.pop()
        if f not in affected:
            affected.add(f)
            todo.extend(users.get(f, ()))

    # The check's object of each source (a source of several targets has several) and of each
    # header's probe.
    targets = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], capture_output=True,
                             text=True, check=True).stdout
    objects = {}
    total = 0
    for m in re.finditer(r"^(CMakeFiles/[^/\s]+_alone\.dir/(\S+)\.o):", targets, re.M):
        path = m.group(2)
        if path.startswith(PROBES) and path.endswith(".cpp"):
            path = path[len(PROBES):-len(".cpp")]
        objects.setdefault(path, []).append(m.group(1))
        total += 1
    sources = sorted(f for f in affected if f.endswith(SOURCE) and f in objects)
    covered = {first_include(f) for f in sources}
    headers = sorted(f for f in affected if f.endswith(HEADER) and f in objects and f not in covered)
    missing = sorted(f for f in affected if f not in objects)
    wanted = sorted(o for f in sources + headers for o in objects[f])
    short = git("rev-parse", "--short", base) or base
    print(f"Standalone check: {len(wanted)} of {total} objects ({len(sources)} sources,"
          f" {len(headers)} headers through their probes, {len(covered & affected - {None})} headers"
          f" as the first include of a checked source): what changed since {short} ({why}) and"
          " what reads a header which dropped an include.", flush=True)
    if missing:
        print("Not compiled in this build, so not checked: " + " ".join(missing), flush=True)
    if listing and wanted:
        print("\n".join(wanted))
    if not wanted or listing:
        return 0
    return subprocess.call(["cmake", "--build", build, "-j", jobs, "--target", *wanted, "--", "-k", "0"])


if __name__ == "__main__":
    sys.exit(main())
