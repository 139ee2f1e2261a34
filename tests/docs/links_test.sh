#!/usr/bin/env bash
# Every relative link of the README and the docs/ pages names a file that
# exists, and every #anchor a heading of the page it points into.
#   tests/docs/links_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
export LC_ALL=C

# A heading's anchor as the pages' host makes it: lower case, spaces to '-',
# everything but letters, digits, '-' and '_' dropped.
anchors() {
  sed -n 's/^#\{1,6\} //p' "$1" | tr 'A-Z ' 'a-z-' | sed 's/[^a-z0-9_-]//g'
}

status=0
for page in README.md docs/*.md; do
  # Links outside code: fenced blocks are skipped, and so are URLs with a scheme.
  while IFS= read -r link; do
    target=${link%%#*}
    anchor=${link#"$target"}
    file=$page
    [[ -n $target ]] && file=$(dirname "$page")/$target
    if [[ ! -e $file ]]; then
      echo "$page: ($link): no such file"
      status=1
    elif [[ -n $anchor ]] && ! anchors "$file" | grep -qxF -- "${anchor#\#}"; then
      echo "$page: ($link): no such heading in $file"
      status=1
    fi
  done < <(awk '/^```/ { fenced = !fenced; next } !fenced' "$page" |
           grep -o '](\([^)]*\))' | sed 's/^](//; s/)$//' | grep -v '^[a-z]*:' || true)
done
exit $status
