#!/bin/sh
# Each layer of the source tree includes only itself and the layers below it: the converter
# nothing of ferrite-scan, and each step of ferrite-scan only the steps a recording takes
# before it, and the work on the cores that every step runs, which includes nothing of them.
cd "$(dirname "$0")/../src" || exit 1
status=0
check() { # folder (or files), then the folders and files it may include from
  files=$1
  shift
  allowed=$(printf '%s\n' "$@" | sed 's|\.|\\.|g; s|^|"|; /pp$/!s|$|/|; /pp$/s|$|"|' | paste -sd'|')
  for file in $(if [ -d "$files" ]; then find "$files" -maxdepth 1 -name '*.[ch]pp'; else echo $files; fi); do
    bad=$(grep -n '^#include "' "$file" | grep -v -E "#include ($allowed)")
    [ -z "$bad" ] || { echo "$file includes outside $*:"; echo "$bad"; status=1; }
  done
}
shared=scan/parallel.hpp
check ferrite ferrite
check 'scan/parallel.[ch]pp' $shared
check scan/input ferrite $shared scan/input
check scan/restore ferrite $shared scan/input scan/restore
check scan/sweep ferrite $shared scan/input scan/restore scan/sweep
check scan/pipeline ferrite $shared scan/input scan/restore scan/sweep scan/pipeline
check scan/show ferrite $shared scan/input scan/restore scan/sweep scan/pipeline scan/show
check scan/takes ferrite $shared scan/input scan/restore scan/sweep scan/pipeline scan/show scan/takes
exit $status
