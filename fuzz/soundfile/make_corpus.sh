#!/usr/bin/env bash
# Regenerates the seed corpus: tiny files of every format that sox writes,
# each led by the byte that picks the file name in the fuzz target
# (0 .wav, 1 .aif, 2 .aifc, 3 no extension, 4 .au, 5 .sd2).
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$dir"

seed() {  # seed <name> <selector> <sox output args...>
    local name=$1 sel=$2; shift 2
    sox -R -D -V1 -n -r 8000 -c 2 "$@" "$tmp/$name" synth 0.0005 whitenoise
    { printf "\\x$(printf %02x "$sel")"; cat "$tmp/$name"; } >"$dir/$name"
}

seed wav_u8 0 -t wav -e unsigned-integer -b 8
seed wav_16 0 -t wav -e signed-integer -b 16
seed wav_24 3 -t wavpcm -e signed-integer -b 24
seed wav_32 0 -t wavpcm -e signed-integer -b 32
seed aiff_8 1 -t aiff -e signed-integer -b 8
seed aiff_16 3 -t aiff -e signed-integer -b 16
seed aiff_24 1 -t aiff -e signed-integer -b 24
seed aiff_32 2 -t aiff -e signed-integer -b 32
seed aifc_16 2 -t aifc -e signed-integer -b 16
seed aifc_fl32 1 -t aifc -e floating-point -b 32
seed au_8 4 -t au -e signed-integer -b 8
seed au_16 4 -t au -e signed-integer -b 16
seed au_24 3 -t au -e signed-integer -b 24
seed au_32 4 -t au -e signed-integer -b 32
seed au_float 4 -t au -e floating-point -b 32
seed wav_sd2 5 -t wav -e signed-integer -b 16

# AIFF-C compression types that no tool writes: in16 and FL32.
cp "$dir/aifc_16" "$dir/aifc_in16"
off=$(grep -obUa NONE "$dir/aifc_in16" | head -1 | cut -d: -f1)
printf 'in16' | dd of="$dir/aifc_in16" bs=1 seek="$off" conv=notrunc status=none
cp "$dir/aifc_fl32" "$dir/aifc_FL32"
off=$(grep -obUa fl32 "$dir/aifc_FL32" | head -1 | cut -d: -f1)
printf 'FL32' | dd of="$dir/aifc_FL32" bs=1 seek="$off" conv=notrunc status=none
