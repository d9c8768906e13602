#!/usr/bin/env python3
# Methods and data members of each class declared in the given headers, largest first:
#   scripts/class-size.py porthub/core/links/*.h
import collections, json, os, shutil, signal, subprocess, sys

signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # quiet under head

USAGE = """usage: scripts/class-size.py FILE...
Prints the methods and data members of each class or struct declared in the given C++ files,
one row per class and file, largest first (needs Universal Ctags)."""

args = sys.argv[1:]
if not args or args[0] in ("-h", "--help"):
    print(USAGE, file=sys.stdout if args else sys.stderr)
    sys.exit(0 if args else 2)
# Options go to nobody: ctags would take them as its own and print what they ask instead.
unknown = [a for a in args if a.startswith("-")]
missing = [a for a in args if not a.startswith("-") and not os.path.isfile(a)]
if unknown or missing:
    for a in unknown:
        print(f"class-size.py: unknown option {a}", file=sys.stderr)
    for a in missing:
        print(f"class-size.py: no such file: {a}", file=sys.stderr)
    print(USAGE, file=sys.stderr)
    sys.exit(2)
if shutil.which("ctags") is None:
    print("class-size.py: ctags not found (install Universal Ctags: apt-get install universal-ctags)", file=sys.stderr)
    sys.exit(1)

run = subprocess.run(["ctags", "--output-format=json", "--c++-kinds=+p", "--fields=+Ks", "-f", "-",
                      "--language-force=C++", *args], capture_output=True, text=True)
if run.returncode != 0:
    sys.stderr.write(run.stderr)
    print(f"class-size.py: ctags failed (exit code {run.returncode})", file=sys.stderr)
    sys.exit(1)
# One row per class and file: classes of one name in several programs (each program's
# CMainFrame) are counted apart, each under its whole scope.
methods, members = collections.Counter(), collections.Counter()
for line in run.stdout.splitlines():
    tag = json.loads(line)
    if tag.get("scopeKind") not in ("class", "struct"):
        continue
    owner = (tag["scope"], tag["path"])
    if tag["kind"] in ("prototype", "function"):
        methods[owner] += 1
    elif tag["kind"] == "member" and "static constexpr" not in tag.get("pattern", ""):
        members[owner] += 1
for owner in sorted(set(methods) | set(members), key=lambda o: (-methods[o], o)):
    print(f"{methods[owner]:4d} methods {members[owner]:4d} members  {owner[0]}  ({owner[1]})")
