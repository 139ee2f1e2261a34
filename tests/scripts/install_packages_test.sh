#!/usr/bin/env bash
# The package installer against stand-ins for dpkg-query, apt-get and sudo: it
# does nothing when all is installed, names what it installs, shows apt's
# output, has apt wait for the dpkg lock, retries an update that found the lists
# locked, and gives up on the lock after its bound or at once on another failure.
#   install_packages_test.sh <path of scripts/install_packages.sh>
set -euo pipefail
script=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
cat > "$scratch/bin/dpkg-query" << 'FAKE'
#!/usr/bin/env bash
grep -qx "${!#}" "$FAKE_DIR/installed" && printf 'install ok installed'
exit 0
FAKE
cat > "$scratch/bin/apt-get" << 'FAKE'
#!/usr/bin/env bash
echo "$*" >> "$FAKE_DIR/calls"
if [[ " $* " == *" update "* ]]; then
  left=$(cat "$FAKE_DIR/locked_updates")
  if [ "$left" = broken ]; then echo "E: The repository is broken"; exit 100; fi
  if [ "$left" -gt 0 ]; then
    echo $((left - 1)) > "$FAKE_DIR/locked_updates"
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 42 (apt-get)"
    exit 100
  fi
fi
echo "apt says: $*"
FAKE
printf '#!/usr/bin/env bash\nexec "$@"\n' > "$scratch/bin/sudo"
chmod +x "$scratch/bin/"*
export FAKE_DIR=$scratch PATH="$scratch/bin:$PATH" LOCK_RETRY_SECONDS=0

fail() { echo "FAIL: $*"; echo "--- output"; cat "$scratch/out"; exit 1; }
# run LOCKED_UPDATES LOCK_WAIT_SECONDS: the script's status, its output in out.
run() {
  : > "$scratch/calls"
  echo "$1" > "$scratch/locked_updates"
  local status=0
  LOCK_WAIT_SECONDS=$2 "$script" > "$scratch/out" 2>&1 || status=$?
  return $status
}

# Everything there: no output, no apt.
sed -n '/^packages=(/,/^)/p' "$script" | sed '1d;$d' | tr -d ' ' > "$scratch/installed"
run 0 600 || fail "status $? with every package installed"
[ -s "$scratch/out" ] && fail "output with every package installed"
[ -s "$scratch/calls" ] && fail "apt-get ran with every package installed"

# Two missing: named, installed with the lock wait, apt's output shown.
grep -vx -e cmake -e perl "$scratch/installed" > "$scratch/some" && mv "$scratch/some" "$scratch/installed"
run 0 600 || fail "status $? installing two packages"
grep -q 'installing cmake perl$' "$scratch/out" || fail "does not say what it installs"
grep -qx 'apt says: -o DPkg::Lock::Timeout=600 install -y --no-install-recommends cmake perl' \
  "$scratch/out" || fail "apt-get install not run with the lock wait, or its output hidden"
grep -q 'apt says: .*update' "$scratch/out" || fail "apt-get update's output hidden"

# The lists locked twice: it says it waits, and goes on.
run 2 600 || fail "status $? after the lists lock was freed"
[ "$(grep -c 'waiting' "$scratch/out")" -eq 2 ] || fail "no waiting message for each retry"
[ "$(grep -c update "$scratch/calls")" -eq 3 ] || fail "update not retried until free"
grep -q ' install ' "$scratch/calls" || fail "no install after the lock was freed"

# Locked past the bound: fails without installing.
if run 5 0; then fail "succeeded though the lists stayed locked"; fi
grep -q ' install ' "$scratch/calls" && fail "installed though update never ran"
grep -q 'apt-get update failed' "$scratch/out" || fail "no message when the wait ran out"

# Another failure of update: no retry.
if run broken 600; then fail "succeeded though update failed"; fi
[ "$(grep -c update "$scratch/calls")" -eq 1 ] || fail "retried a failure that is not the lock"
echo "install_packages_test: all cases pass"
