#!/usr/bin/env bash
# Builds the sound-file fuzz target with clang++ and runs it briefly on the
# seed corpus; where clang's fuzzer runtime is missing, replays the corpus
# through a plain main() instead.
#   run_fuzz.sh <source root> <build dir> [seconds]
set -euo pipefail
src=$1
out=$2
secs=${3:-20}
here=$src/fuzz/soundfile
mkdir -p "$out"
cxx=${FUZZ_CXX:-clang++}
common=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I"$src" "$src/soundfile/soundfile.cpp" "$here/fuzz_soundfile.cpp")

if command -v "$cxx" >/dev/null 2>&1 &&
   "$cxx" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined "${common[@]}" \
          -o "$out/fuzz_soundfile" 2>"$out/fuzz_build.log"; then
    # New inputs go to the build dir; the committed seeds stay as they are.
    mkdir -p "$out/corpus"
    exec "$out/fuzz_soundfile" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
         -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" "$here/corpus"
fi

echo "fuzzer runtime not available (see $out/fuzz_build.log): replaying the corpus"
command -v "$cxx" >/dev/null 2>&1 || cxx=c++
if ! "$cxx" -fsanitize=address,undefined -fno-sanitize-recover=undefined "${common[@]}" \
        "$here/replay_main.cpp" -o "$out/replay_soundfile" 2>>"$out/fuzz_build.log"; then
    "$cxx" "${common[@]}" "$here/replay_main.cpp" -o "$out/replay_soundfile"
fi
exec "$out/replay_soundfile" "$here/corpus"
