#!/usr/bin/env bash
# deploy.sh [--dlls DIR]... QT_DIR DEST PROGRAM.exe...: puts into DEST what the programs need
# to run, found from their imports (objdump -p), not from a list that could go stale: every DLL
# they import, directly or through another DLL, that Qt for Windows, a --dlls folder (libpq's)
# or the compiler's runtime provides (the others are Windows' own), and the Qt plugins of the modules imported (the platform, style,
# image-format and print plugins that Qt loads at run time, which no import names). Copies into
# DEST (which may be the programs' own folder) and prints every file copied, relative to DEST.
set -euo pipefail
extra=()
while [ "${1:-}" = --dlls ]; do
  extra+=("$2")
  shift 2
done
QT=$1 DEST=$2
shift 2
OBJDUMP=x86_64-w64-mingw32-objdump
CXX=x86_64-w64-mingw32-g++-posix

search=("$QT/bin" "${extra[@]}")
for dll in libstdc++-6.dll libwinpthread-1.dll; do
  search+=("$(dirname "$(readlink -f "$($CXX -print-file-name=$dll)")")")
done

imports() { "$OBJDUMP" -p "$1" | awk '/DLL Name:/ { print $3 }'; }

# The file providing a DLL name, case-insensitively, or nothing for a system DLL.
find_dll() {
  local d f
  for d in "${search[@]}"; do
    f=$(find "$d" -maxdepth 1 -iname "$1" -print -quit 2>/dev/null)
    [ -n "$f" ] && { echo "$f"; return 0; }
  done
  return 0
}

# Which plugin folders a Qt module loads from at run time.
plugin_types() {
  case "${1,,}" in
    qt6gui.dll) echo platforms imageformats iconengines generic ;;
    qt6widgets.dll) echo styles ;;
    qt6printsupport.dll) echo printsupport ;;
    qt6network.dll) echo tls networkinformation ;;
  esac
}

declare -A seen=()
queue=("$@")
[ ${#queue[@]} -gt 0 ] || { echo "deploy: no programs given" >&2; exit 1; }
shopt -s nullglob
out=()
mkdir -p "$DEST"
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  for name in $(imports "$file"); do
    key=${name,,}
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    src=$(find_dll "$name")
    [ -n "$src" ] || continue
    if [ "$(readlink -f "$src")" != "$(readlink -f "$DEST/$(basename "$src")")" ]; then
      cp -f "$src" "$DEST/"
    fi
    out+=("$(basename "$src")")
    queue+=("$src")
    # Qt's own dialogs (the print dialog above all) speak Japanese from qtbase_ja.qm, which
    # the program looks for in translations/ beside itself. Translations are the same files on
    # every platform: the build machine's Qt of the same version has them.
    if [ "$key" = qt6widgets.dll ] && [ -z "${seen[translations]:-}" ]; then
      seen[translations]=1
      qm=$(qtpaths6 --query QT_INSTALL_TRANSLATIONS 2>/dev/null || true)/qtbase_ja.qm
      [ -f "$qm" ] || { echo "deploy: $qm is missing (qt6-translations-l10n)" >&2; exit 1; }
      mkdir -p "$DEST/translations"
      cp -f "$qm" "$DEST/translations/"
      out+=("translations/qtbase_ja.qm")
    fi
    for type in $(plugin_types "$name"); do
      [ -z "${seen[plugins/$type]:-}" ] || continue
      seen[plugins/$type]=1
      for plugin in "$QT/plugins/$type"/*.dll; do
        mkdir -p "$DEST/$type"
        cp -f "$plugin" "$DEST/$type/"
        out+=("$type/$(basename "$plugin")")
        queue+=("$plugin")
      done
    done
  done
done
printf '%s\n' "${out[@]}" | sort -u
