#!/usr/bin/env bash
# Times ferrite against `cat FILE > /dev/null` on two page-cached recordings of 1 GiB of tape
# signal: the hardest, every run one or two cells long (the most edges a tape signal can have),
# and a tape of records of 1280 bytes with their gaps. For each, five rounds after a warm-up,
# each round timing cat and ferrite one right after the other; prints every round, the median
# ratio with its spread, and ferrite's peak resident memory. Needs GNU time (Debian package
# time).
#
# BASELINE=/path/to/another/ferrite times that binary in the same rounds as well, for a
# before-and-after comparison on the same machine at the same moment.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
work=${WORK_DIR:-${TMPDIR:-/tmp}/ferrite-bench}
baseline=${BASELINE:-}
size=$((1 << 30))

command -v /usr/bin/time >/dev/null || { echo "needs GNU time: apt-get install time" >&2; exit 1; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target ferrite ferrite-synth ferrite-hard-tape >/dev/null
mkdir -p "$work"

# Repeats the piece $2 up to 1 GiB into $1; the piece is far larger than any branch predictor's
# memory.
fill() {
  local piece
  piece=$(stat -c %s "$2")
  for _ in $(seq $((size / piece + 1))); do cat "$2"; done >"$1"
  truncate -s "$size" "$1"
}
made() { [ -f "$1" ] && [ "$(stat -c %s "$1")" -eq "$size" ]; }

hard=$work/hard.pcm
if ! made "$hard"; then
  "$build/bench/ferrite-hard-tape" "$work/hard-piece.pcm" "$work/hard-piece.cas" --seed 7
  fill "$hard" "$work/hard-piece.pcm"
fi
tape=$work/tape.pcm
if ! made "$tape"; then
  # About 4.7 MB of signal: twenty records of 1280 bytes with their gaps, a 1 % speed error,
  # edge jitter and noise.
  records=$(printf '1280,%.0s' {1..20})
  "$build/tests/ferrite-synth" "$work/piece.pcm" "$work/piece.cas" --records "${records%,}" \
    --speed 1.01 --jitter 1 --noise 20 --seed 7
  fill "$tape" "$work/piece.pcm"
fi

now() { date +%s%N; }
ms() { echo $((($2 - $1) / 1000000)); }
ratio() { awk -v c=$(($2 - $1)) -v f=$(($4 - $3)) 'BEGIN { printf "%.2f", f / c }'; }
# Median, lowest and highest of the numbers on standard input.
summary() { sort -n | awk '{ v[NR] = $1 } END { printf "%s (%s to %s)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

for name in hard tape; do
  pcm=$work/$name.pcm
  echo "$name.pcm: $(case $name in hard) echo "every run one or two cells long" ;;
    tape) echo "records of 1280 bytes with gaps" ;; esac)"
  cat "$pcm" >/dev/null
  "$build/ferrite" "$pcm" "$work/$name.cas" >/dev/null
  ratios=() base_ratios=()
  for i in 1 2 3 4 5; do
    t0=$(now); cat "$pcm" >/dev/null; t1=$(now)
    "$build/ferrite" "$pcm" "$work/$name.cas" >/dev/null; t2=$(now)
    line="  round $i: cat $(ms "$t0" "$t1") ms, ferrite $(ms "$t1" "$t2") ms, ratio $(ratio "$t0" "$t1" "$t1" "$t2")"
    ratios+=("$(ratio "$t0" "$t1" "$t1" "$t2")")
    if [ -n "$baseline" ]; then
      t3=$(now); "$baseline" "$pcm" "$work/$name-baseline.cas" >/dev/null; t4=$(now)
      base_ratios+=("$(ratio "$t0" "$t1" "$t3" "$t4")")
      line+="; baseline $(ms "$t3" "$t4") ms, ratio $(ratio "$t0" "$t1" "$t3" "$t4")"
    fi
    echo "$line"
  done
  echo "  median ratio ferrite / cat: $(printf '%s\n' "${ratios[@]}" | summary)"
  if [ -n "$baseline" ]; then
    echo "  median ratio baseline / cat: $(printf '%s\n' "${base_ratios[@]}" | summary)"
    cmp -s "$work/$name.cas" "$work/$name-baseline.cas" || echo "  the tape images differ!"
  fi
  echo "  peak resident memory of ferrite: $(/usr/bin/time -f %M "$build/ferrite" "$pcm" "$work/$name.cas" 2>&1 >/dev/null | tail -n 1) KiB"
done
