# The bench's tape, for the scripts that time ferrite-scan on it to source: 30 minutes of one
# tape, 340 records of 1280 bytes with gaps, a 1 % speed error, edge jitter and enough noise
# that every border needs a decode of its own. Needs $build, with ferrite-synth built, and
# $work. make_pcm, make_wav and make_takes write the raw recording ($pcm), the same tape as a
# stereo 48 kHz 16-bit WAV ($wav: the tape inverted on the right channel, noise on the left) and
# three raw takes of it, each with noise of its own ($takes), where $work does not hold them yet.
records=$(printf '1280,%.0s' {1..340})
tape=(--records "${records%,}" --speed 1.01 --jitter 1 --noise 60 --seed 30)
pcm=$work/thirty-minutes.pcm
wav=$work/thirty-minutes.wav
takes=("$work/take-1.pcm" "$work/take-2.pcm" "$work/take-3.pcm")

make_pcm() {
  [ -f "$pcm" ] || "$build/tests/ferrite-synth" "$pcm" "$work/thirty-minutes.cas" "${tape[@]}"
}
make_wav() {
  [ -f "$wav" ] || "$build/tests/ferrite-synth" "$wav" "$work/thirty-minutes.cas" "${tape[@]}" --wav
}
make_takes() {
  for take in 1 2 3; do
    [ -f "${takes[take - 1]}" ] || "$build/tests/ferrite-synth" "${takes[take - 1]}" \
      "$work/take.cas" "${tape[@]}" --signal-seed $((100 + take))
  done
}
