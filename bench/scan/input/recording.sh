#!/usr/bin/env bash
# Times reading and preparing a 30-minute stereo 48 kHz 16-bit WAV (about 345 MB: the tape of
# bench/scan/scan.sh's raw recording inverted on the right channel, noise on the left) against reading
# that raw 80 MB recording and against ferrite-scan's sweep of it, in one run of hyperfine, and
# shows the peak memory of the reading. Needs hyperfine.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${BUILD_DIR:-$root/build}
work=${WORK_DIR:-${TMPDIR:-/tmp}/ferrite-bench}

command -v hyperfine >/dev/null || { echo "needs hyperfine: apt-get install hyperfine" >&2; exit 1; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target ferrite-scan ferrite-read ferrite-synth >/dev/null
mkdir -p "$work"
records=$(printf '1280,%.0s' {1..340})
tape=(--records "${records%,}" --speed 1.01 --jitter 1 --noise 60 --seed 30)
pcm=$work/thirty-minutes.pcm
wav=$work/thirty-minutes.wav
[ -f "$pcm" ] || "$build/tests/ferrite-synth" "$pcm" "$work/thirty-minutes.cas" "${tape[@]}"
[ -f "$wav" ] || "$build/tests/ferrite-synth" "$wav" "$work/thirty-minutes.cas" "${tape[@]}" --wav
echo "$(stat -c %s "$wav") bytes of WAV, $(stat -c %s "$pcm") of raw, $(nproc) cores"
hyperfine --warmup 1 --runs "${RUNS:-5}" \
  "$build/bench/ferrite-read $wav" "$build/bench/ferrite-read $pcm" \
  "$build/ferrite-scan $pcm >/dev/null"
"$build/bench/ferrite-read" "$wav"
