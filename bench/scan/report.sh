#!/usr/bin/env bash
# What --report costs on 30 minutes of one tape (the tape of scan.sh), as it is and with fifty
# dropouts of 3 ms spread over its records, and on scan.sh's three takes of it: the time of the
# scan with and without the page, on all cores, and the size of each page. Needs hyperfine.
# RUNS and WARMUP set hyperfine's runs (5) and warmup runs (1); the takes run once each.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
work=${WORK_DIR:-${TMPDIR:-/tmp}/ferrite-bench}

command -v hyperfine >/dev/null || { echo "needs hyperfine: apt-get install hyperfine" >&2; exit 1; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target ferrite-scan ferrite-synth >/dev/null
mkdir -p "$work"
. "$root/bench/scan/tape.sh"
make_pcm
make_takes
dropouts=$work/thirty-minutes-dropouts.pcm
# Raw samples at 44100 Hz: 3 ms of the middle level, every 1/51 of the tape.
[ -f "$dropouts" ] || python3 - "$pcm" "$dropouts" <<'PY'
import sys
samples = bytearray(open(sys.argv[1], "rb").read())
length = 3 * 44100 // 1000
for k in range(1, 51):
    at = len(samples) * k // 51
    samples[at:at + length] = bytes([128]) * length
open(sys.argv[2], "wb").write(samples)
PY
scan=$build/ferrite-scan
# Status 3 says a record is uncertain, as the noise and the dropouts leave some.
hyperfine -i --warmup "${WARMUP:-1}" --runs "${RUNS:-5}" \
  -n plain "$scan $pcm" -n report "$scan $pcm --report $work/tape.html" \
  -n dropouts "$scan $dropouts" -n dropouts-report "$scan $dropouts --report $work/dropouts.html"
hyperfine -i --runs 1 -n takes "$scan ${takes[*]}" -n takes-report "$scan ${takes[*]} --report $work/takes.html"
echo "pages: $(stat -c %s "$work/tape.html") bytes, with dropouts $(stat -c %s "$work/dropouts.html"),"\
  "of the takes $(stat -c %s "$work/takes.html")"
