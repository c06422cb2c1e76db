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
. "$root/bench/scan/tape.sh"
make_pcm
make_wav
echo "$(stat -c %s "$wav") bytes of WAV, $(stat -c %s "$pcm") of raw, $(nproc) cores"
# Status 3 says a record is uncertain, as the noise leaves some.
hyperfine -i --warmup 1 --runs "${RUNS:-5}" \
  "$build/bench/ferrite-read $wav" "$build/bench/ferrite-read $pcm" \
  "$build/ferrite-scan $pcm >/dev/null"
"$build/bench/ferrite-read" "$wav"
