#!/usr/bin/env bash
# Registers a job on K6_Server's work page and starts an inspection run, as an operator does,
# on the window of the display in DISPLAY, by the control map K6_Server keeps in
# K6_CONTROL_MAP (--control-map).
#
#   start_run.sh DATAROOT CUSTOMER ORDER
#
# DATAROOT is the server's …/ORVEL/TM35K6 (the job is registered once its latest-work file is
# there). Status 0 once 検査開始 has been pressed.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../drive/operator.sh
. "$HERE/../drive/operator.sh"
data=$1 customer=$2 order=$3
k6_poll 30 k6_server_window || { echo "start_run: no K6_Server window" >&2; exit 1; }
k6_click 1188 || exit 1 # 作業登録
k6_type_into 1196 "$customer" || exit 1 # 顧客名
k6_type_into 1203 "$order" || exit 1 # 受注番号
k6_type_into 1204 "Catalog" || exit 1 # 品名
k6_type_into 1205 "Sato" || exit 1 # 担当者
k6_type_into 1206 "5000" || exit 1 # 部数
k6_click 1208 || exit 1 # 作成する; 登録しますか？ answered はい until the job is registered
k6_poll 15 bash -c "xdotool key Return; [ -e '$data/Task/sagyo_info_latest.log' ]" \
  || { echo "start_run: the job was not registered" >&2; exit 1; }
k6_click 1187 || exit 1 # 操作画面
k6_click 1210 # 検査開始
