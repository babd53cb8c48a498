#!/usr/bin/env bash
# The phaser against sox's phaser, whole process against whole process, on the
# same minute of stereo 48 kHz noise (16-bit WAVE).
#   bench/swirl/peers.sh [BUILD_DIR]          time both once with /usr/bin/time -v
#   bench/swirl/peers.sh [BUILD_DIR] --print  print the two command lines (for a timing tool)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
work=${TMPDIR:-/tmp}/swirl-peers
mkdir -p "$work"
input=$work/noise.wav
[ -f "$input" ] || sox -n -r 48000 -c 2 -b 16 "$input" synth 60 whitenoise vol 0.5

# Every tap on, sine LFO, feedback, auto phase: the effect's heaviest setting.
ours="$build/host/fxhost render $build/bundles/swirl-au.so --input $input --rate 48000 --block 1024
 --param 0=0.7 --param 2=0.8 --param 3=0.5 --param 6=0.3 --param 8=0.3
 --param 9=1 --param 10=1 --param 11=1 --param 12=1 $work/swirl.wav"
peer="sox $input $work/sox.wav phaser 0.8 0.74 3 0.4 0.5 -s"
ours=$(echo $ours)

if [ "${2:-}" = "--print" ]; then
  printf '%s\n%s\n' "$ours" "$peer"
  exit 0
fi
for cmd in "$ours" "$peer"; do
  echo "== $cmd"
  /usr/bin/time -f "%U s user, %S s sys, %e s wall, %M KiB peak" $cmd 2>&1
done
