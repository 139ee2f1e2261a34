#!/usr/bin/env bash
# The console filter gives what iconv gives for the trainer's CP932 texts, also
# when the bytes arrive in two pieces cut at any point, even inside a character.
#   console_utf8_test.sh <path of scripts/console_utf8.pl>
set -euo pipefail
filter=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# "extracting features : 0 / 2", "image data cannot be read!!", "memory ready".
printf '\x93\xc1\x92\xa5\x97\xca\x92\x8a\x8fo\x92\x86 :       0 / 2\r' > "$scratch/console"
printf '\x89\xe6\x91\x9c\x83f\x81[\x83^\x82\xaa\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x81I\x81I\r\n' >> "$scratch/console"
printf '\r\n\x83\x81\x83\x82\x83\x8a\x8f\x80\x94\xf5\x8fI\x97\xb9\r\n' >> "$scratch/console"
iconv -f CP932 -t UTF-8 "$scratch/console" > "$scratch/expected"
"$filter" < "$scratch/console" | cmp - "$scratch/expected"
size=$(stat -c %s "$scratch/console")
for ((cut = 1; cut < size; ++cut)); do
  { head -c "$cut" "$scratch/console"; sleep 0.02; tail -c +$((cut + 1)) "$scratch/console"; } |
    "$filter" > "$scratch/got"
  cmp "$scratch/got" "$scratch/expected" || { echo "differs when cut after byte $cut"; exit 1; }
done
