#!/usr/bin/env bash
# The source-package entries are made from the machine's own apt entries, both formats, as they
# stand: mirrors, options and keys kept, disabled entries, comments and deb-src lines left out,
# each entry once.
set -euo pipefail
script=$1
etc=$(mktemp -d)
trap 'rm -rf "$etc"' EXIT
mkdir -p "$etc/sources.list.d"
cat >"$etc/sources.list" <<'LIST'
# deb http://commented.example/archive bookworm main
deb [arch=amd64] http://mirror.plant.example/archive bookworm main contrib
deb-src http://already.example/archive bookworm main
  deb http://mirror.plant.example/archive bookworm main contrib
LIST
cat >"$etc/sources.list.d/extra.list" <<'LIST'
deb http://extra.example/archive bookworm-updates main
LIST
cat >"$etc/sources.list.d/plant.sources" <<'LIST'
# The plant's mirror
Types: deb deb-src
URIs: http://m1.example/archive http://m2.example/archive
Suites: bookworm bookworm-updates
Components: main non-free
Signed-By: /usr/share/keyrings/plant.gpg

Types: deb
URIs: http://off.example/archive
Suites: bookworm
Components: main
Enabled: no

Types: deb-src
URIs: http://srconly.example/archive
Suites: bookworm
Components: main
LIST
: >"$etc/sources.list.d/ignored.list.disabled"
expected='deb-src [arch=amd64] http://mirror.plant.example/archive bookworm main contrib
deb-src http://mirror.plant.example/archive bookworm main contrib
deb-src http://extra.example/archive bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/plant.gpg] http://m1.example/archive bookworm main non-free
deb-src [signed-by=/usr/share/keyrings/plant.gpg] http://m1.example/archive bookworm-updates main non-free
deb-src [signed-by=/usr/share/keyrings/plant.gpg] http://m2.example/archive bookworm main non-free
deb-src [signed-by=/usr/share/keyrings/plant.gpg] http://m2.example/archive bookworm-updates main non-free'
got=$("$script" "$etc")
if [ "$got" != "$expected" ]; then
  echo "expected:"; echo "$expected"; echo "got:"; echo "$got"
  exit 1
fi
# No entries at all is an empty list, not a failure.
rm -rf "$etc"/sources.list "$etc"/sources.list.d/*
[ -z "$("$script" "$etc")" ] || { echo "entries from an empty configuration"; exit 1; }
echo "ok"
