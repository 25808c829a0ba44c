#!/usr/bin/env bash
# The machine's own package sources as source-package entries: every enabled "deb" entry of
# /etc/apt/sources.list, sources.list.d/*.list and sources.list.d/*.sources becomes the same
# "deb-src" entry, one line each, on stdout. A plant that installs through its own mirror
# fetches the sources from that mirror too; no archive is named here.
#   tools/windows/apt_sources.sh [APT_ETC]     (default /etc/apt)
set -euo pipefail
etc=${1:-/etc/apt}

one_line_lists() {
  local f
  for f in "$etc/sources.list" "$etc"/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    # "deb [options] URI SUITE COMPONENTS…" → the same with deb-src; comments and deb-src dropped.
    sed -n -E 's/^[[:space:]]*deb([[:space:]]+)/deb-src\1/p' "$f"
  done
}

deb822_lists() {
  local f
  for f in "$etc"/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush(   n, u, s, i, j, opts) {
        if (types ~ /(^| )deb( |$)/ && enabled != "no" && uris != "" && suites != "") {
          opts = (signedby ~ /^\// ? " [signed-by=" signedby "]" : "")
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++)
            for (j = 1; j <= m; j++)
              print "deb-src" opts " " u[i] " " s[j] (components != "" ? " " components : "")
        }
        types = uris = suites = components = signedby = enabled = ""
      }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      /^[^[:space:]]/ {
        key = tolower($1); sub(/:$/, "", key)
        value = $0; sub(/^[^:]*:[[:space:]]*/, "", value); gsub(/[[:space:]]+/, " ", value)
        if (key == "types") types = value
        else if (key == "uris") uris = value
        else if (key == "suites") suites = value
        else if (key == "components") components = value
        else if (key == "signed-by") signedby = value
        else if (key == "enabled") enabled = tolower(value)
      }
      END { flush() }
    ' "$f"
  done
}

{ one_line_lists; deb822_lists; } | awk '!seen[$0]++'
