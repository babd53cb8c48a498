#!/usr/bin/env bash
# Builds the loop effect's chunk fuzz target with clang++ and runs it briefly
# on the seed corpus; where clang's fuzzer runtime is missing, replays the
# corpus through a plain main() instead.
#   run_fuzz.sh <source root> <build dir> [seconds]
set -euo pipefail
src=$1
out=$2
secs=${3:-20}
here=$src/fuzz/chunk
mkdir -p "$out"
cxx=${FUZZ_CXX:-clang++}
# The effect with its editor (made at construction, never opened here).
sources=("$src"/effects/rondo/{rondo,engine,pvoc,kernels,files,rondoeditor}.cpp
         "$src"/engine/{spect,polarmath,processor}.cpp
         "$src"/platform/vst/{audioeffect,vstexport,aeffguieditor}.cpp "$src/platform/fft/fft.cpp"
         "$src/soundfile/soundfile.cpp" "$src"/platform/vstgui/{drawcontext,control,framewindow,filedialog}.cpp
         "$src/platform/carbon/carbon.cpp" "$src"/widgets/{control,knobs,buttons,layout,refresh,editor}.cpp)
common=(-std=c++20 -O1 -g -fno-omit-frame-pointer -ffp-contract=off -I"$src" $(pkg-config --cflags fftw3f cairo cairo-xcb xcb)
        "${sources[@]}" "$here/fuzz_chunk.cpp")
libs=($(pkg-config --libs fftw3f cairo cairo-xcb xcb) -lfftw3f_threads -ldl -lpthread)

if command -v "$cxx" >/dev/null 2>&1 &&
   "$cxx" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined "${common[@]}" "${libs[@]}" \
          -o "$out/fuzz_chunk" 2>"$out/fuzz_build.log"; then
    mkdir -p "$out/corpus"
    exec "$out/fuzz_chunk" -max_total_time="$secs" -timeout=20 -rss_limit_mb=2048 -max_len=9000 \
         -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" "$here/corpus"
fi

echo "fuzzer runtime not available (see $out/fuzz_build.log): replaying the corpus"
command -v "$cxx" >/dev/null 2>&1 || cxx=c++
if ! "$cxx" -fsanitize=address,undefined -fno-sanitize-recover=undefined "${common[@]}" \
        "$src/fuzz/soundfile/replay_main.cpp" "${libs[@]}" -o "$out/replay_chunk" 2>>"$out/fuzz_build.log"; then
    "$cxx" "${common[@]}" "$src/fuzz/soundfile/replay_main.cpp" "${libs[@]}" -o "$out/replay_chunk"
fi
exec "$out/replay_chunk" "$here/corpus"
