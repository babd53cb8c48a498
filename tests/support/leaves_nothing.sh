#!/usr/bin/env bash
# Runs a command with TMPDIR set to a fresh empty folder and fails when the
# command fails or leaves anything behind there.
#   leaves_nothing.sh COMMAND [ARGS...]
set -uo pipefail
scratch=$(mktemp -d)
TMPDIR=$scratch "$@"
rc=$?
left=$(find "$scratch" -mindepth 1 | head -20)
rm -rf "$scratch"
if [ -n "$left" ]; then
  echo "left behind in TMPDIR:" >&2
  echo "$left" >&2
  exit 1
fi
exit $rc
