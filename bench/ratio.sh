#!/usr/bin/env bash
# Times ferrite against `cat FILE > /dev/null` on a page-cached recording of 1 GiB of tape
# signal: five pairs, alternately, after a warm-up. Prints the median ratio and ferrite's
# peak resident memory. Needs GNU time (Debian package time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
work=${WORK_DIR:-${TMPDIR:-/tmp}/ferrite-bench}
size=$((1 << 30))

command -v /usr/bin/time >/dev/null || { echo "needs GNU time: apt-get install time" >&2; exit 1; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target ferrite ferrite-synth >/dev/null

mkdir -p "$work"
pcm=$work/tape.pcm
if [ ! -f "$pcm" ] || [ "$(stat -c %s "$pcm")" -ne "$size" ]; then
  # About 4.7 MB of signal: twenty records of 1280 bytes with their gaps, a 1 % speed error,
  # edge jitter and noise; repeated up to the size.
  records=$(printf '1280,%.0s' {1..20})
  "$build/tests/ferrite-synth" "$work/piece.pcm" "$work/piece.cas" --records "${records%,}" \
    --speed 1.01 --jitter 1 --noise 20 --seed 7
  piece=$(stat -c %s "$work/piece.pcm")
  for _ in $(seq $((size / piece + 1))); do cat "$work/piece.pcm"; done >"$pcm"
  truncate -s "$size" "$pcm"
fi

now() { date +%s%N; }
cat "$pcm" >/dev/null
"$build/ferrite" "$pcm" "$work/tape.cas" >/dev/null
ratios=()
for i in 1 2 3 4 5; do
  t0=$(now); cat "$pcm" >/dev/null; t1=$(now)
  "$build/ferrite" "$pcm" "$work/tape.cas" >/dev/null; t2=$(now)
  ratio=$(awk -v c=$((t1 - t0)) -v f=$((t2 - t1)) 'BEGIN { printf "%.2f", f / c }')
  printf 'pair %d: cat %4d ms, ferrite %4d ms, ratio %s\n' "$i" $(((t1 - t0) / 1000000)) \
    $(((t2 - t1) / 1000000)) "$ratio"
  ratios+=("$ratio")
done
median=$(printf '%s\n' "${ratios[@]}" | sort -n | sed -n 3p)
peak=$(/usr/bin/time -f %M "$build/ferrite" "$pcm" "$work/tape.cas" 2>&1 >/dev/null)
echo "median ratio ferrite / cat: $median"
echo "peak resident memory of ferrite: $peak KiB"
