#!/usr/bin/env bash
# The peak memory of ferrite-scan on long recordings: 30 minutes, 1 and 3 hours of one tape (340
# records of 1280 bytes to each half hour, as bench/scan/scan.sh makes them), each as the stereo
# 48 kHz 16-bit WAV of a sound card (noise on the left, the tape inverted on the right) and as a
# mono 48 kHz WAV of its right channel. Prints the peak resident memory of each scan, and with
# BASELINE=/path/to/ferrite-scan that of another build beside it (the one before a change).
# Needs GNU time (Debian package time) and sox for the mono files. The recordings take about
# 4.7 GB in WORK_DIR; KEEP=1 leaves them there, else they are deleted at the end. LENGTHS sets
# the minutes to make (default "30 60 180"), JOBS the jobs of the build (4).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
work=${WORK_DIR:-${TMPDIR:-/tmp}/ferrite-memory}

[ -x /usr/bin/time ] || { echo "needs GNU time: apt-get install time" >&2; exit 1; }
command -v sox >/dev/null || { echo "needs sox: apt-get install sox" >&2; exit 1; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${JOBS:-4}" --target ferrite-scan ferrite-synth >/dev/null
mkdir -p "$work"
[ -n "${KEEP:-}" ] || trap 'rm -f "$work"/long-*' EXIT

# Peak resident memory in MB of one scan, its outputs thrown away (status 3, a record uncertain,
# is no failure here).
peak() {
  { /usr/bin/time -f "%M" "$@" -o "$work/image.cas" 2>&1 >/dev/null || true; } | tail -n 1 |
    awk '{ printf "%d", $1 * 1024 / 1e6 }'
}

printf '%-9s %-7s %10s %12s' length channels "WAV MB" "peak MB"
[ -n "${BASELINE:-}" ] && printf ' %12s' "baseline MB"
echo
for minutes in ${LENGTHS:-30 60 180}; do
  count=$((340 * minutes / 30))
  records=$(printf '1280,%.0s' $(seq "$count"))
  stereo=$work/long-$minutes-stereo.wav mono=$work/long-$minutes-mono.wav
  [ -f "$stereo" ] || "$build/tests/ferrite-synth" "$stereo" "$work/long-$minutes.cas" \
    --records "${records%,}" --speed 1.01 --jitter 1 --noise 60 --seed 30 --wav
  [ -f "$mono" ] || sox "$stereo" "$mono" remix 2
  for file in "$stereo" "$mono"; do
    kind=$(basename "$file" .wav); kind=${kind##*-}
    printf '%-9s %-7s %10d %12s' "$minutes min" "$kind" "$(($(stat -c %s "$file") / 1000000))" \
      "$(peak "$build/ferrite-scan" "$file")"
    [ -n "${BASELINE:-}" ] && printf ' %12s' "$(peak "$BASELINE" "$file")"
    echo
  done
done
rm -f "$work/image.cas"
