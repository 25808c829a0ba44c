#!/usr/bin/env bash
# The libpq cache is all or nothing: each failing step stops the build with a line naming it and
# leaves neither the final folder nor its work folder; --check says why a cache is not complete;
# a build that gets through appears under the final name with its completeness mark. The
# package tools are stand-ins on PATH (no archive is asked); the compilers' presence is checked
# as the script does.   build_libpq_test.sh tools/windows/build_libpq.sh
set -euo pipefail
script=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Stand-ins: apt-get unpacks a small source tree whose configure and make do what K6_FAIL_AT
# does not forbid; make install puts the parts where DESTDIR asks.
mkdir -p "$tmp/bin"
cat >"$tmp/bin/apt-get" <<'SH'
#!/bin/sh
[ "$K6_FAIL_AT" = fetch ] && { echo "E: no source" >&2; exit 100; }
for a in "$@"; do last=$a; done
case " $* " in
  *" source "*)
    d=postgresql-15-15.99
    mkdir -p "$d/src/include" "$d/src/interfaces/libpq"
    printf '#!/bin/sh\n[ "$K6_FAIL_AT" = configure ] && exit 1\nexit 0\n' >"$d/configure"
    chmod +x "$d/configure" ;;
esac
exit 0
SH
cat >"$tmp/bin/make" <<'SH'
#!/bin/sh
dir=; dest=; install=
while [ $# -gt 0 ]; do
  case "$1" in
    -C) dir=$2; shift ;;
    DESTDIR=*) dest=${1#DESTDIR=} ;;
    install) install=1 ;;
  esac
  shift
done
[ -z "$install" ] && { [ "$K6_FAIL_AT" = build ] && exit 2; exit 0; }
p=$dest$K6_PQ_DIR
case "$dir" in
  */src/include) mkdir -p "$p/include" && touch "$p/include/postgres_ext.h" "$p/include/pg_config_ext.h" ;;
  */src/interfaces/libpq)
    mkdir -p "$p/bin" "$p/lib" "$p/include" && touch "$p/lib/libpq.a" "$p/include/libpq-fe.h"
    [ "$K6_FAIL_AT" = install ] || touch "$p/bin/libpq.dll" ;;
esac
SH
chmod +x "$tmp/bin/apt-get" "$tmp/bin/make"
export PATH=$tmp/bin:$PATH

run() { # K6_FAIL_AT value; output in $tmp/out
  local cache=$tmp/cache
  K6_CACHE=$cache K6_FAIL_AT=$1 K6_PQ_DIR=$cache/libpq-15-mingw64 "$script" >"$tmp/out" 2>&1
}
cache=$tmp/cache
final=$cache/libpq-15-mingw64

mkdir -p "$cache"
K6_CACHE=$cache "$script" --check >"$tmp/out" && fail "--check took an empty cache for complete"
grep -q "no libpq for Windows in $final" "$tmp/out" || fail "--check on an empty cache: $(cat "$tmp/out")"

for step in fetch configure build install; do
  if run "$step"; then fail "a failing $step ended with status 0"; fi
  grep -q "k6 windows: libpq: step '$step' failed" "$tmp/out" || fail "no line naming $step: $(tail -n 3 "$tmp/out")"
  [ ! -e "$final" ] || fail "a failing $step left $final"
  [ -z "$(find "$cache" -maxdepth 1 -name '.libpq-build.*')" ] || fail "a failing $step left its work folder"
  K6_CACHE=$cache "$script" --check >/dev/null && fail "--check took the cache for complete after a failing $step"
done

run none || fail "the build with every step working failed: $(tail -n 5 "$tmp/out")"
[ "$(tail -n 1 "$tmp/out")" = "$final" ] || fail "the build did not print the folder: $(tail -n 1 "$tmp/out")"
grep -q 'libpq 15.99 (Debian postgresql-15)' "$final/k6-complete" || fail "no completeness mark naming the version"
K6_CACHE=$cache "$script" --check || fail "--check refused a complete cache"
# A second run takes the cache as it is.
run fetch || fail "a complete cache was built again"

# A cache that lost a part, and a folder under the final name without its mark.
rm "$final/bin/libpq.dll"
K6_CACHE=$cache "$script" --check >"$tmp/out" && fail "--check took a cache without libpq.dll for complete"
grep -q "lacks bin/libpq.dll" "$tmp/out" || fail "--check did not name the missing part: $(cat "$tmp/out")"
rm "$final/k6-complete"
K6_CACHE=$cache "$script" --check >"$tmp/out" && fail "--check took an unmarked folder for complete"
grep -q "not a complete build (no k6-complete)" "$tmp/out" || fail "--check: $(cat "$tmp/out")"
run none && fail "a half-built folder under the final name was used or overwritten"
grep -q "step 'check' failed: $final exists but is not a complete build" "$tmp/out" || fail "$(tail -n 2 "$tmp/out")"

[ $failures = 0 ] || exit 1
echo "the libpq cache is all or nothing"
