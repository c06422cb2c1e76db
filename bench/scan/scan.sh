#!/usr/bin/env bash
# Times ferrite-scan on 30 minutes of one tape, 340 records of 1280 bytes with gaps, a 1 %
# speed error, edge jitter and enough noise that every border needs a decode of its own:
#  - a raw recording of it (about 80 MB);
#  - the same tape as a stereo 48 kHz 16-bit WAV (about 345 MB: the tape inverted on the right
#    channel, noise on the left), which should cost at most twice the raw recording;
#  - three raw takes of it, merged, which should cost no more than three single scans;
# all in one run of hyperfine, on all cores and on two (taskset -c 0,1). Then where the time of
# one scan goes, and the peak memory of each. Needs hyperfine; GNU time (Debian package time) for
# the memory. RUNS and WARMUP set hyperfine's runs (5) and warmup runs (1).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
work=${WORK_DIR:-${TMPDIR:-/tmp}/ferrite-bench}

command -v hyperfine >/dev/null || { echo "needs hyperfine: apt-get install hyperfine" >&2; exit 1; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target ferrite-scan ferrite-scan-stages ferrite-synth >/dev/null
mkdir -p "$work"
. "$root/bench/scan/tape.sh"
make_pcm
make_wav
make_takes
echo "$(stat -c %s "$pcm") bytes of raw, $(stat -c %s "$wav") of WAV, $(nproc) cores"

scan=$build/ferrite-scan
two="taskset -c 0,1"
# Each on all cores and on two (the laptop most people rescue a tape on), and the raw recording
# and the WAV with --table too, which decodes every border: the sweep to compare with.
# BASELINE=/path/to/ferrite-scan times another build beside it (the one before a change), and
# UNPRINTED=/path/to/ferrite-scan one from before the sweep fingerprinted its records.
runs=(-n raw "$scan $pcm" -n raw-2 "$two $scan $pcm"
      -n raw-every "$scan --table $pcm" -n raw-every-2 "$two $scan --table $pcm"
      -n wav "$scan $wav" -n wav-2 "$two $scan $wav"
      -n wav-every "$scan --table $wav" -n wav-every-2 "$two $scan --table $wav"
      -n takes "$scan ${takes[*]} -o $work/merged.cas"
      -n takes-2 "$two $scan ${takes[*]} -o $work/merged.cas")
for other in BASELINE UNPRINTED; do
  [ -n "${!other:-}" ] || continue
  tag=$(echo "$other" | tr 'A-Z' 'a-z')
  runs+=(-n "raw-$tag" "${!other} $pcm" -n "raw-$tag-2" "$two ${!other} $pcm"
         -n "wav-$tag" "${!other} $wav" -n "wav-$tag-2" "$two ${!other} $wav")
  [ "$other" = BASELINE ] && runs+=(-n "takes-$tag" "${!other} ${takes[*]} -o $work/merged.cas"
                                   -n "takes-$tag-2" "$two ${!other} ${takes[*]} -o $work/merged.cas")
done
uptime
# Status 3 says a record is uncertain, as the noise leaves some.
hyperfine -i --warmup "${WARMUP:-1}" --runs "${RUNS:-5}" --export-csv "$work/scan.csv" "${runs[@]}"
uptime
# Mean elapsed seconds and processor seconds (user and system) of each, and the ratios asked of
# them: the WAV and the takes against the raw recording, and each against what it is compared to.
awk -F, 'NR > 1 { name[NR] = $1; wall[$1] = $2; cpu[$1] = $5 + $6 }
  function ratio(a, b) { if ((a in wall) && (b in wall)) printf "%-22s / %-18s %5.2f elapsed, %5.2f processor time\n", a, b, wall[a] / wall[b], cpu[a] / cpu[b] }
  END {
    for (i = 2; i <= NR; ++i) printf "%-18s %6.2f s elapsed, %6.2f s of processor time\n", name[i], wall[name[i]], cpu[name[i]]
    for (two = 0; two <= 1; ++two) {
      t = two ? "-2" : ""
      ratio("wav" t, "raw" t); ratio("takes" t, "raw" t)
      ratio("raw" t, "raw-every" t); ratio("wav" t, "wav-every" t)
      ratio("raw" t, "raw-baseline" t); ratio("wav" t, "wav-baseline" t); ratio("takes" t, "takes-baseline" t)
      ratio("raw-every" t, "raw-unprinted" t); ratio("wav-every" t, "wav-unprinted" t)
      ratio("raw-baseline" t, "raw-unprinted" t); ratio("wav-baseline" t, "wav-unprinted" t)
    }
  }' "$work/scan.csv"

for recording in "$pcm" "$wav"; do
  echo "== $(basename "$recording")"
  "$build/bench/ferrite-scan-stages" "$recording"
  if [ -x /usr/bin/time ]; then
    # GNU time passes on the status, 3 where a record is uncertain.
    { /usr/bin/time -f "peak resident memory of ferrite-scan: %M KiB" "$scan" "$recording" 2>&1 >/dev/null || true; } | tail -n 1
  fi
done
{ "$scan" "${takes[@]}" -o "$work/merged.cas" || true; } | tail -n 2
cmp -s "$work/merged.cas" "$work/thirty-minutes.cas" && echo "the merged image is the tape's"
