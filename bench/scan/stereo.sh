#!/usr/bin/env bash
# Times ferrite-scan on the stereo WAV of bench/scan/scan.sh (noise on the left, the tape
# inverted on the right) against the raw recording of the same tape, the tape's channel alone
# as a mono WAV, and the WAV's own prepared samples (its --pcm) as a raw recording, on two cores
# (taskset -c 0,1) and on all, in one run of hyperfine: the WAV should cost at most 1.3 times
# the raw recording on two cores. The synthesizer's raw recording jumps between its levels,
# where the WAV's samples pass through every value on each edge: the prepared samples hold the
# same signal as the WAV, so that the WAV against them is the cost of reading a WAV alone. Then
# the peak memory of each. Needs hyperfine, sox for the mono file and GNU time (Debian package
# time) for the memory; makes the bench's tapes as scan.sh does where they are missing.
# BASELINE=/path/to/ferrite-scan times another build beside it; RUNS and WARMUP set hyperfine's
# runs (5) and warmup runs (1).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
work=${WORK_DIR:-${TMPDIR:-/tmp}/ferrite-bench}

command -v hyperfine >/dev/null || { echo "needs hyperfine: apt-get install hyperfine" >&2; exit 1; }
command -v sox >/dev/null || { echo "needs sox: apt-get install sox" >&2; exit 1; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${JOBS:-4}" --target ferrite-scan ferrite-synth >/dev/null
mkdir -p "$work"
. "$root/bench/scan/tape.sh"
mono=$work/thirty-minutes-mono.wav
prepared=$work/thirty-minutes-prepared.pcm
make_pcm
make_wav
[ -f "$mono" ] || sox "$wav" "$mono" remix 2

scan=$build/ferrite-scan
# Status 3 says a record is uncertain, as the noise leaves some.
[ -f "$prepared" ] || "$scan" "$wav" --pcm "$prepared" >/dev/null || [ $? = 3 ]
two="taskset -c 0,1"
runs=()
for build_name in "" BASELINE; do
  program=$scan tag=""
  if [ -n "$build_name" ]; then
    [ -n "${!build_name:-}" ] || continue
    program=${!build_name} tag=-baseline
  fi
  runs+=(-n "raw$tag-2" "$two $program $pcm" -n "prepared$tag-2" "$two $program $prepared"
         -n "mono$tag-2" "$two $program $mono" -n "wav$tag-2" "$two $program $wav"
         -n "raw$tag" "$program $pcm" -n "prepared$tag" "$program $prepared"
         -n "mono$tag" "$program $mono" -n "wav$tag" "$program $wav")
done
uptime
# Status 3 says a record is uncertain, as the noise leaves some.
hyperfine -i --warmup "${WARMUP:-1}" --runs "${RUNS:-5}" --export-csv "$work/stereo.csv" "${runs[@]}"
uptime
awk -F, 'NR > 1 { name[NR] = $1; wall[$1] = $2; cpu[$1] = $5 + $6 }
  function ratio(a, b) { if ((a in wall) && (b in wall)) printf "%-18s / %-18s %5.2f elapsed, %5.2f processor time\n", a, b, wall[a] / wall[b], cpu[a] / cpu[b] }
  END {
    for (i = 2; i <= NR; ++i) printf "%-18s %6.2f s elapsed, %6.2f s of processor time\n", name[i], wall[name[i]], cpu[name[i]]
    for (b = 0; b <= 1; ++b) for (two = 0; two <= 1; ++two) {
      t = (b ? "-baseline" : "") (two ? "-2" : "")
      ratio("wav" t, "raw" t); ratio("mono" t, "raw" t); ratio("prepared" t, "raw" t)
      ratio("wav" t, "prepared" t)
    }
    for (two = 0; two <= 1; ++two) { t = two ? "-2" : ""; ratio("wav" t, "wav-baseline" t) }
  }' "$work/stereo.csv"
if [ -x /usr/bin/time ]; then
  for recording in "$pcm" "$prepared" "$mono" "$wav"; do
    for run in "$two" ""; do
      # GNU time passes on the status, 3 where a record is uncertain.
      { /usr/bin/time -f "%M" $run "$scan" "$recording" 2>&1 >/dev/null || true; } | tail -n 1 |
        awk -v r="$(basename "$recording")" -v c="${run:+two cores}" \
          '{ printf "peak resident memory, %s%s: %d MB\n", r, c ? ", " c : "", $1 * 1024 / 1e6 }'
    done
  done
fi
