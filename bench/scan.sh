#!/usr/bin/env bash
# Times ferrite-scan on a synthesized 30-minute recording (about 80 MB): 340 records of 1280
# bytes with gaps, a 1 % speed error, edge jitter and enough noise that every border needs a
# decode of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
work=${WORK_DIR:-${TMPDIR:-/tmp}/ferrite-bench}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target ferrite-scan ferrite-synth >/dev/null
mkdir -p "$work"
pcm=$work/thirty-minutes.pcm
if [ ! -f "$pcm" ]; then
  records=$(printf '1280,%.0s' {1..340})
  "$build/tests/ferrite-synth" "$pcm" "$work/thirty-minutes.cas" --records "${records%,}" \
    --speed 1.01 --jitter 1 --noise 60 --seed 30
fi
echo "$(stat -c %s "$pcm") samples, $(nproc) cores"
# Elapsed, user and system seconds; GNU time (Debian package time) when it is there.
if [ -x /usr/bin/time ]; then
  times=$(/usr/bin/time -f "%e %U %S" "$build/ferrite-scan" "$pcm" 2>&1 >"$work/scan.txt" | tail -n 1)
  tail -n 2 "$work/scan.txt"
  read -r elapsed user system <<<"$times"
  echo "sweep took $elapsed s, $(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }') s of processor time (user $user s, system $system s)"
else
  start=$(date +%s%N)
  "$build/ferrite-scan" "$pcm" >"$work/scan.txt"
  end=$(date +%s%N)
  tail -n 2 "$work/scan.txt"
  echo "sweep took $(((end - start) / 1000000)) ms"
fi
