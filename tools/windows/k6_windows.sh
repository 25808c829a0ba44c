#!/usr/bin/env bash
# ./k6 windows [build|test|package]: Qt for Windows (cached), then the cross-build.
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/../.." && pwd)
step() { echo "k6 windows: $*"; }
QT_DIR=$("$ROOT/tools/windows/build_qt.sh" | tail -n 1) || { echo "k6 windows: step 'qt' failed" >&2; exit 1; }
step "Qt for Windows: $QT_DIR"
