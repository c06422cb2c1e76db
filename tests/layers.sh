#!/bin/sh
# Each layer of the source tree includes only itself and the layers below it: the converter
# nothing of ferrite-scan, and each step of ferrite-scan only the steps a recording takes
# before it.
cd "$(dirname "$0")/../src" || exit 1
status=0
check() { # folder, then the folders it may include from
  folder=$1
  shift
  allowed=$(printf '%s\n' "$@" | sed 's|^|"|; s|$|/|' | paste -sd'|')
  for file in $(find "$folder" -maxdepth 1 -name '*.[ch]pp'); do
    bad=$(grep -n '^#include "' "$file" | grep -v -E "#include ($allowed)")
    [ -z "$bad" ] || { echo "$file includes outside $*:"; echo "$bad"; status=1; }
  done
}
check ferrite ferrite
check scan/input ferrite scan/input
check scan/sweep ferrite scan/input scan/sweep
check scan/show ferrite scan/input scan/sweep scan/show
check scan/takes ferrite scan/input scan/sweep scan/show scan/takes
exit $status
