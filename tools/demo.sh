#!/usr/bin/env bash
# Renders the built-in test signal through every bundle and each of its
# programs, writes the results under OUT and prints a table; writes a picture
# of every bundle's editor (OUT/<bundle>.png) for the bundles that have one,
# in either face (the RTAS bundles' editors through the simulated RTAS host).
set -euo pipefail
build=$1
out=$2
fxhost="$build/host/fxhost"
mkdir -p "$out"
ext=aifc  # 32-bit float: levels above full scale survive
snapshots=()

printf '%-16s %-4s %-24s %9s %9s %12s\n' effect prog name peak rms "cpu/s audio"
for bundle in "$build"/bundles/*.so "$build"/testbundles/*.so; do
  [ -e "$bundle" ] || continue
  name=$(basename "$bundle" .so)
  info=$("$fxhost" info "$bundle")
  count=$(sed -n 's/^programs: \([0-9]*\).*$/\1/p' <<<"$info")
  # An effect without programs is rendered once as it opens (fxhost refuses
  # a program the effect does not have).
  programs=${count:-0}
  [ "$programs" -gt 0 ] || count=1
  # warble's MIDI vocoder moves every partial onto the harmonics of the notes
  # held, so without notes its program is silent: hold an A minor chord for
  # the whole render (4 s at 44100 Hz). The other programs ignore notes.
  notes=()
  case $name in warble-*)
    for key in 57 64 69; do notes+=(--note "0:$key:100:176400"); done;;
  esac
  for ((p = 0; p < count; p++)); do
    pname=$(awk -v p="$p" '/^programs:/{on=1; next} on && $1==p {$1=""; sub(/^ /,""); print; exit}' <<<"$info")
    file="$out/$name-$(printf %02d "$p").$ext"
    program=()
    if [ "$programs" -gt 0 ]; then program=(--program "$p"); fi
    stats=$("$fxhost" render "$bundle" ${program[@]+"${program[@]}"} --seconds 4 ${notes[@]+"${notes[@]}"} \
            --stats "$file")
    read -r _ peak _ rms _ cpu _ _ <<<"$stats"
    printf '%-16s %-4s %-24s %9s %9s %12s\n' "$name" "$p" "${pname:-}" "$peak" "$rms" "$cpu"
  done
  if grep -q '^editor: *yes' <<<"$info"; then
    "$fxhost" snapshot "$bundle" "$out/$name.png"
    snapshots+=("$name.png")
  elif "$fxhost" rtas snapshot "$bundle" "$out/$name.png" >/dev/null 2>&1; then
    snapshots+=("$name.png")
  fi
done
# The loop effect plays only what it recorded or loaded. Record layer 1 from
# the demo signal at 120 bpm (from the first bar line) and play it back seven
# semitones up; then play a loop file that sox writes, loaded through a preset
# chunk that names it.
rondo="$build/bundles/rondo-au.so"
if [ -e "$rondo" ]; then
  row() {  # row <label> <name> <out file> <fxhost render options...>
    local label=$1 pname=$2 file=$3; shift 3
    read -r _ peak _ rms _ cpu _ _ <<<"$("$fxhost" render "$rondo" "$@" --stats "$file")"
    printf '%-16s %-4s %-24s %9s %9s %12s\n' rondo-au "$label" "$pname" "$peak" "$rms" "$cpu"
  }
  row rec "recorded, +7 st" "$out/rondo-au-recorded.$ext" --tempo 120 --seconds 14 \
    --param 0=0 --param 7=0.75 --param 5=0 --param 11=0.5972222 --param 13=0.1
  loop="$out/rondo-loop.wav"
  sox -n -r 44100 -c 2 -b 16 "$loop" synth 3 pluck C3 pluck G3 fade 0 3 0.5
  perl -e 'my ($path) = @ARGV;
    print pack("f35", 0, 0.75, 0, 0, 0.5, 0, 0, 0.25, 0, 0, 0, (0.5) x 4, (0) x 4, (0.25) x 4, (1) x 4,
               (0) x 4, 1, 0, 0, 0), pack("a1024", $path), pack("a1024", "") x 3, pack("a24", "sox loop");' \
    "$(cd "$(dirname "$loop")" && pwd)/$(basename "$loop")" >"$out/rondo-loop.chunk"
  row file "sox loop" "$out/rondo-au-file.$ext" --chunk "$out/rondo-loop.chunk" --seconds 6
fi
echo "renders written to $out/"
[ ${#snapshots[@]} -eq 0 ] || echo "editor pictures: ${snapshots[*]}"
