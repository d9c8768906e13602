#!/usr/bin/env python3
# Methods and data members of each class declared in the given headers, largest first:
#   scripts/class-size.py porthub/core/links/*.h
import collections, json, signal, subprocess, sys

signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # quiet under head

out = subprocess.run(["ctags", "--output-format=json", "--c++-kinds=+p", "--fields=+Ks", "-f", "-",
                      "--language-force=C++", *sys.argv[1:]], capture_output=True, text=True, check=True).stdout
methods, members, where = collections.Counter(), collections.Counter(), {}
for line in out.splitlines():
    tag = json.loads(line)
    if tag.get("scopeKind") not in ("class", "struct"):
        continue
    owner = tag["scope"].split("::")[-1]
    where.setdefault(owner, tag["path"])
    if tag["kind"] in ("prototype", "function"):
        methods[owner] += 1
    elif tag["kind"] == "member" and "static constexpr" not in tag.get("pattern", ""):
        members[owner] += 1
for owner in sorted(set(methods) | set(members), key=lambda o: (-methods[o], o)):
    print(f"{methods[owner]:4d} methods {members[owner]:4d} members  {owner}  ({where[owner]})")
