#!/usr/bin/env bash
# Whole-process comparison of warble's FFT path with rubberband (Debian's
# rubberband-cli, default engine), both shifting the same stereo 44.1 kHz
# noise up by 3:2 and writing a sound file.
#   peer.sh BUILD DIR              make the input, run each side once, print CPU seconds
#   peer.sh BUILD DIR warble       one run of warble's side (for an outside timer)
#   peer.sh BUILD DIR rubberband   one run of rubberband's side
# The input (DIR/noise.wav, 10 s) is made on first use.
set -euo pipefail
build=$1
dir=$2
side=${3:-}
seconds=10
mkdir -p "$dir"
[ -s "$dir/noise.wav" ] || sox -n -r 44100 -c 2 -b 16 "$dir/noise.wav" synth "$seconds" whitenoise vol 0.5

# 4096 points (bands 0.8), step 19 of the just table (3:2), gate -120 dB, FFT path.
warble() {
  "$build/host/fxhost" render "$build/bundles/warble-au.so" --input "$dir/noise.wav" \
    --param 0=0.77 --param 1=0.5 --param 2=0.8 --param 3=0 --param 4=0.5 --param 6=0 --param 7=0 \
    --param 8=1 "$dir/warble.wav"
}
rubber() { rubberband -q -f 1.5 "$dir/noise.wav" "$dir/rubberband.wav"; }

case "$side" in
  warble) warble ;;
  rubberband) rubber ;;
  "")
    command -v rubberband >/dev/null || { echo "rubberband not installed"; exit 0; }
    TIMEFORMAT='%U %S'
    w=$( { time warble >/dev/null 2>&1; } 2>&1 )
    r=$( { time rubber >/dev/null 2>&1; } 2>&1 )
    awk -v w="$w" -v r="$r" -v s="$seconds" 'BEGIN {
      split(w, a, " "); split(r, b, " "); cw = a[1] + a[2]; cr = b[1] + b[2];
      printf "peer, %d s stereo noise up 3:2, CPU seconds (user+sys)\n", s;
      printf "  warble fft 4096   %8.3f\n  rubberband        %8.3f\n  ratio             %8.3f\n", cw, cr, (cr > 0 ? cw / cr : 0) }'
    ;;
  *) echo "usage: peer.sh BUILD DIR [warble|rubberband]" >&2; exit 2 ;;
esac
