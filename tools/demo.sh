#!/usr/bin/env bash
# Renders the built-in test signal through every bundle and each of its
# programs, writes the results under OUT and prints a table; writes a picture
# of every bundle's editor (OUT/<bundle>.png) for the bundles that have one.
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
  [ "${count:-0}" -gt 0 ] || count=1
  for ((p = 0; p < count; p++)); do
    pname=$(awk -v p="$p" '/^programs:/{on=1; next} on && $1==p {$1=""; sub(/^ /,""); print; exit}' <<<"$info")
    file="$out/$name-$(printf %02d "$p").$ext"
    stats=$("$fxhost" render "$bundle" --program "$p" --seconds 4 --stats "$file")
    read -r _ peak _ rms _ cpu _ _ <<<"$stats"
    printf '%-16s %-4s %-24s %9s %9s %12s\n' "$name" "$p" "${pname:-}" "$peak" "$rms" "$cpu"
  done
  if grep -q '^editor: *yes' <<<"$info"; then
    "$fxhost" snapshot "$bundle" "$out/$name.png"
    snapshots+=("$name.png")
  fi
done
echo "renders written to $out/"
[ ${#snapshots[@]} -eq 0 ] || echo "editor pictures: ${snapshots[*]}"
