#!/usr/bin/env bash
# Runs the shell examples of the README and the docs/ pages as a user would,
# from the root of a scratch copy of the clone: every ```sh block that follows a
# line `<!-- runnable -->` runs, the README's first and then each page's in file
# order, as one bash session per page (errexit on, pipefail off, so that a
# pipeline's own status counts). Blocks marked `<!-- not runnable: why -->`, and
# blocks with no mark, are not run. Afterwards the copy must hold no file git
# does not ignore that was not there before.
#
# build/programs/ of the copy holds the built programs, but its trainer is a
# small build (40 + 160 samples, 20 rounds) whose sample root the test fills; the
# images a user brings are made from generated windows: scene.pgm, person_*.png,
# segmentation_0000.png (class numbers 0 ... 20), and images/person/ (150
# windows) and images/scene/ (400) as PNG.
#   examples_test.sh SOURCE_DIR PROGRAMS_DIR SMALL_TRAINER SMALL_SAMPLE_ROOT
set -euo pipefail
source_dir=$(cd "$1" && pwd)
programs=$(cd "$2" && pwd)
small_trainer=$3
small_root=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
clone=$scratch/clone

# The clone: the tracked files as they are now, committed in a repository of
# their own so that git status shows what the examples leave behind.
mkdir "$clone"
(cd "$source_dir" && git ls-files -z | xargs -0 cp --parents -t "$clone")
mkdir -p "$clone/build/programs"
for program in "$programs"/*; do
  [ -x "$program" ] && [ -f "$program" ] && ln -s "$program" "$clone/build/programs/"
done
ln -sf "$small_trainer" "$clone/build/programs/trainer"
rm -rf "$small_root"
"$programs/make_samples" "$small_root" --positives 40 --negatives 160 > /dev/null

# The user's images: label images as 8-bit greyscale PNG, from generated windows.
"$programs/make_samples" "$scratch/windows" --positives 150 --negatives 400 > /dev/null
"$programs/make_samples" "$scratch/scenes" --scenes 1 > /dev/null
cp "$scratch/scenes/scene_0000.pgm" "$clone/scene.pgm"
to_png() { # to_png DIR OUT_PREFIX: f_N.dat -> OUT_PREFIX_N.png
  perl -MCompress::Zlib -e '
    my ($dir, $prefix) = @ARGV;
    sub chunk { my ($type, $data) = @_;
      return pack("N", length $data) . $type . $data . pack("N", crc32($type . $data)); }
    for my $file (sort glob "$dir/f_*.dat") {
      my @image = (0) x (64 * 128);
      open my $in, "<", $file or die "$file: $!";
      while (<$in>) { my ($x, $y, $label) = split; $image[$y * 64 + $x] = $label; }
      my $rows = join "", map { "\0" . pack("C*", @image[$_ * 64 .. $_ * 64 + 63]) } 0 .. 127;
      my ($number) = $file =~ /f_(\d+)\.dat$/;
      open my $out, ">", sprintf("%s_%04d.png", $prefix, $number) or die;
      binmode $out;
      print $out "\x89PNG\r\n\x1a\n", chunk("IHDR", pack("NNCCCCC", 64, 128, 8, 0, 0, 0, 0)),
        chunk("IDAT", compress($rows)), chunk("IEND", "");
    }' "$1" "$2"
}
mkdir -p "$clone/images/person" "$clone/images/scene"
to_png "$scratch/windows/BoostingData/posDat_64x128" "$clone/images/person/person"
to_png "$scratch/windows/BoostingData/negDat_64x128" "$clone/images/scene/scene"
# A segmentation map of class numbers 0 ... 20.
mkdir "$scratch/classes"
awk 'BEGIN { for (y = 0; y < 128; ++y) for (x = 0; x < 64; ++x) print x, y, (x + y) % 21 }' \
  > "$scratch/classes/f_0000000.dat"
to_png "$scratch/classes" "$clone/segmentation"
cp "$clone/images/person/person_0000.png" "$clone/person_0.png"
cp "$clone/images/person/person_0001.png" "$clone/person_1.png"
git -C "$clone" init -q
git -C "$clone" add -A
git -C "$clone" -c user.name=examples -c user.email=examples@localhost commit -qm before

# The runnable blocks of a page, as one script.
runnable_blocks() {
  awk '
    /^<!-- runnable -->$/ { marked = 1; next }
    /^```sh$/ && !fenced { fenced = 1; take = marked; marked = 0; next }
    /^```/ && fenced { fenced = 0; take = 0; next }
    fenced && take { print }
    !fenced && !/^[[:space:]]*$/ { marked = 0 }
  ' "$1"
}

status=0
ran=0
cd "$clone"
for page in README.md docs/*.md; do
  runnable_blocks "$clone/$page" > "$scratch/page.sh"
  [ -s "$scratch/page.sh" ] || continue
  ran=$((ran + 1))
  echo "== $page"
  if ! bash -e "$scratch/page.sh" > "$scratch/page.out" 2>&1; then
    echo "$page: an example failed; the page's examples and their output:"
    cat "$scratch/page.sh"
    echo "--"
    tail -n 40 "$scratch/page.out"
    status=1
  fi
done
# The demo, on the small build the own-data page made (its sample set is there),
# started from docs/: every result it lists opens from there.
if [ -x "$clone/build-mine/programs/trainer" ]; then
  echo "== scripts/run_demo.sh, from docs/"
  if ! (cd docs && BUILD_DIR=build-mine WORK_DIR=work_demo ../scripts/run_demo.sh) \
    > "$scratch/demo.out" 2>&1; then
    echo "the demo failed:"
    tail -n 40 "$scratch/demo.out"
    status=1
  else
    listed=$(sed -n '/^results are in /,$s/^  \([^ ]*\) .*/\1/p' "$scratch/demo.out")
    [ -n "$listed" ] || { echo "the demo lists no results"; status=1; }
    for path in $listed; do
      [ -e "docs/$path" ] || { echo "the demo lists $path, which does not open from docs/"; status=1; }
    done
    for said in "training_report: wrote ../work_demo/report.html (300 rounds, training rates, held-out rates)" \
      "detect: wrote ../work_demo/detections.csv, 1 picture in ../work_demo/pictures"; do
      grep -qxF "$said" "$scratch/demo.out" || { echo "the demo does not say: $said"; status=1; }
    done
  fi
else
  echo "no build-mine from the own-data page, so the demo was not run"
  status=1
fi

left=$(git -C "$clone" status --porcelain --untracked-files=all)
if [ -n "$left" ]; then
  echo "the examples left files that git does not ignore, or changed tracked ones:"
  echo "$left"
  status=1
fi
[ $ran -gt 0 ] || { echo "no runnable examples found"; status=1; }
exit $status
