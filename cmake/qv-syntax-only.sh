#!/bin/sh
# Compiler launcher of the standalone check (cmake/QvStandalone.cmake): runs the compile it is
# given as a syntax check only, then leaves an empty object file, so that ninja checks a source
# again only when it or a header it reads changes (the compiler still writes the depfile).
out=
prev=
for arg in "$@"; do
    [ "$prev" = "-o" ] && out=$arg
    prev=$arg
done
"$@" -fsyntax-only && : >"$out"
