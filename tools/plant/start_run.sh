#!/usr/bin/env bash
# Registers a job on K6_Server's work page and starts an inspection run, as an operator does,
# on the window of the display in DISPLAY, by the control map K6_Server keeps in
# K6_CONTROL_MAP (--control-map).
#
#   start_run.sh DATAROOT CUSTOMER ORDER
#
# DATAROOT is the server's …/ORVEL/TM35K6 (the job is registered once its latest-work file is
# there); the job's stations are those of its Setting/koma_wari_setting.txt. Status 0 once 検査開始 has been pressed.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../drive/operator.sh
. "$HERE/../drive/operator.sh"
data=$1 customer=$2 order=$3
k6_poll 30 k6_server_window || { echo "start_run: no K6_Server window" >&2; exit 1; }
# A key lost on a loaded machine leaves a field short and the job unregistered: once more then.
register() {
  k6_click 1188 || return 1 # 作業登録
  k6_type_into 1196 "$customer" || return 1 # 顧客名
  k6_type_into 1203 "$order" || return 1 # 受注番号
  k6_type_into 1204 "Catalog" || return 1 # 品名
  k6_type_into 1205 "Sato" || return 1 # 担当者
  k6_type_into 1206 "5000" || return 1 # 部数
  k6_click 1208 || return 1 # 作成する; 登録しますか？ answered はい until the job is registered
  k6_poll 15 bash -c "xdotool key Return; [ -e '$data/Task/sagyo_info_latest.log' ]"
}
register || register || { echo "start_run: the job was not registered" >&2; exit 1; }
k6_click 1187 || exit 1 # 操作画面
k6_click 1210 # 検査開始
