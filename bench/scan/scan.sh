#!/usr/bin/env bash
# Times ferrite-scan on 30 minutes of one tape, 340 records of 1280 bytes with gaps, a 1 %
# speed error, edge jitter and enough noise that every border needs a decode of its own:
#  - a raw recording of it (about 80 MB);
#  - the same tape as a stereo 48 kHz 16-bit WAV (about 345 MB: the tape inverted on the right
#    channel, noise on the left), which should cost at most twice the raw recording;
#  - three raw takes of it, merged, which should cost no more than three single scans;
# all in one run of hyperfine on the same cores. Then where the time of one scan goes, and the
# peak memory of each. Needs hyperfine; GNU time (Debian package time) for the memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
work=${WORK_DIR:-${TMPDIR:-/tmp}/ferrite-bench}

command -v hyperfine >/dev/null || { echo "needs hyperfine: apt-get install hyperfine" >&2; exit 1; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target ferrite-scan ferrite-scan-stages ferrite-synth >/dev/null
mkdir -p "$work"
records=$(printf '1280,%.0s' {1..340})
tape=(--records "${records%,}" --speed 1.01 --jitter 1 --noise 60 --seed 30)
pcm=$work/thirty-minutes.pcm
wav=$work/thirty-minutes.wav
[ -f "$pcm" ] || "$build/tests/ferrite-synth" "$pcm" "$work/thirty-minutes.cas" "${tape[@]}"
[ -f "$wav" ] || "$build/tests/ferrite-synth" "$wav" "$work/thirty-minutes.cas" "${tape[@]}" --wav
takes=()
for take in 1 2 3; do
  takes+=("$work/take-$take.pcm")
  [ -f "${takes[-1]}" ] || "$build/tests/ferrite-synth" "${takes[-1]}" "$work/take.cas" "${tape[@]}" \
    --signal-seed $((100 + take))
done
echo "$(stat -c %s "$pcm") bytes of raw, $(stat -c %s "$wav") of WAV, $(nproc) cores"

scan=$build/ferrite-scan
hyperfine --warmup 1 --runs "${RUNS:-5}" --export-csv "$work/scan.csv" \
  -n raw "$scan $pcm" -n wav "$scan $wav" -n takes "$scan ${takes[*]} -o $work/merged.cas"
# Mean elapsed seconds, and processor seconds (user and system), of each against the raw scan.
awk -F, 'NR > 1 { name[NR] = $1; wall[$1] = $2; cpu[$1] = $5 + $6 }
  END {
    for (i = 2; i <= NR; ++i) {
      n = name[i]
      printf "%-6s %6.2f s elapsed (%.2f x raw), %6.2f s of processor time (%.2f x raw)\n",
        n, wall[n], wall[n] / wall["raw"], cpu[n], cpu[n] / cpu["raw"]
    }
  }' "$work/scan.csv"

for recording in "$pcm" "$wav"; do
  echo "== $(basename "$recording")"
  "$build/bench/ferrite-scan-stages" "$recording"
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "peak resident memory of ferrite-scan: %M KiB" "$scan" "$recording" 2>&1 >/dev/null | tail -n 1
  fi
done
"$scan" "${takes[@]}" -o "$work/merged.cas" | tail -n 2
cmp -s "$work/merged.cas" "$work/thirty-minutes.cas" && echo "the merged image is the tape's"
