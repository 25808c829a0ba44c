# Sourced by the scripts that drive the programs as an operator would (the demo, the storm, the
# Windows end-to-end run): one private X server, one poll, K6_Server's controls found by their
# identifiers, and the operator's exit. K6_Server started with --control-map FILE keeps FILE
# up to date with a line "ID X Y WIDTH HEIGHT" per visible control, in the window's client
# coordinates, the same under Wine; the scripts set K6_CONTROL_MAP to that file and find the
# window with k6_server_window. Controls are named by their numbers (server/shell/control_ids.h).

# k6_poll SECONDS COMMAND...: COMMAND again every 0.2 s until it succeeds; 1 when the time is up.
k6_poll() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

# k6_xvfb_start: a private Xvfb of 1920 x 1080 pixels on a display number it picks itself,
# exported as DISPLAY; its PID in K6_XVFB_PID (known by the PID we started: never another
# user's server). k6_xvfb_stop ends it.
k6_xvfb_start() {
  local fifo dnum
  fifo=$(mktemp -u)
  mkfifo "$fifo" || return 1
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
  K6_XVFB_PID=$!
  if ! read -r -t 20 dnum <"$fifo"; then
    rm -f "$fifo"
    kill "$K6_XVFB_PID" 2>/dev/null || true
    K6_XVFB_PID=
    return 1
  fi
  rm -f "$fifo"
  export DISPLAY=:$dnum
}
k6_xvfb_stop() {
  [ -n "${K6_XVFB_PID:-}" ] || return 0
  kill "$K6_XVFB_PID" 2>/dev/null || true
  wait "$K6_XVFB_PID" 2>/dev/null || true
  K6_XVFB_PID=
}

# k6_server_window: K6_Server's window into K6_WINDOW; 1 while it has none.
k6_server_window() {
  K6_WINDOW=$(xdotool search --name '^K6_Server$' 2>/dev/null | head -n 1 || true)
  [ -n "$K6_WINDOW" ]
}

# k6_control ID: "X Y WIDTH HEIGHT" of the control while it is shown; 1 while it is not.
k6_control() {
  awk -v id="$1" '$1 == id { print $2, $3, $4, $5; found = 1 } END { exit !found }' \
    "$K6_CONTROL_MAP" 2>/dev/null
}
k6_control_shown() { k6_control "$1" >/dev/null; }

# k6_click_at ID DX DY [OPTION...]: a click DX DY from the control's top left once it is shown
# (at most 15 s), with xdotool's click OPTIONs (--repeat 2 for a double click). With
# K6_FOCUS_FIRST=1 the window is given the focus first: Wine without a window manager activates
# a window that is clicked while another of its windows (a message box just answered) has it.
k6_click_at() {
  local id=$1 dx=$2 dy=$3 x y w h
  shift 3
  k6_poll 15 k6_control_shown "$id" || { echo "operator: control $id is not shown" >&2; return 1; }
  read -r x y w h < <(k6_control "$id")
  [ "${K6_FOCUS_FIRST:-0}" = 1 ] && { xdotool windowfocus "$K6_WINDOW" 2>/dev/null || true; }
  xdotool mousemove --window "$K6_WINDOW" $((x + dx)) $((y + dy)) click "$@" 1
}
# k6_click ID: a click in the middle of the control.
k6_click() {
  local x y w h
  k6_poll 15 k6_control_shown "$1" || { echo "operator: control $1 is not shown" >&2; return 1; }
  read -r x y w h < <(k6_control "$1")
  k6_click_at "$1" $((w / 2)) $((h / 2))
}
# k6_type_into ID TEXT [DELAY_MS]: the field's text replaced by TEXT, typed key by key.
k6_type_into() {
  k6_click "$1" || return 1
  xdotool key ctrl+a BackSpace
  xdotool type --delay "${3:-30}" "$2"
}

# k6_operator_exit PID [SECONDS]: ends the program as the operator does: Escape asks
# "終了しますか？", Return answers it (again until the program PID has ended, at most SECONDS,
# default 15); 1 when it is still running.
k6_operator_exit() {
  local pid=$1 end=$((SECONDS + ${2:-15}))
  xdotool windowfocus "$K6_WINDOW" 2>/dev/null || true
  xdotool key Escape
  while kill -0 "$pid" 2>/dev/null; do
    [ $SECONDS -lt $end ] || return 1
    xdotool key Return
    sleep 0.3
  done
}

# k6_settled_shot FILE.png: a screenshot once the screen has stopped changing (two in a row
# alike, at most 10 s), so that it shows what was typed or drawn last.
k6_settled_shot() {
  local shot=${1%.png}.settling.png
  import -window root "$shot" 2>/dev/null
  k6_poll 10 k6_screen_still "$shot" || true
  mv -f "$shot" "$1"
}
# k6_screen_still SHOT.png: true when the screen now shows what SHOT holds, else SHOT is now.
k6_screen_still() {
  local now=${1%.png}.now.png
  import -window root "$now" 2>/dev/null
  if cmp -s <(convert "$1" rgb:- 2>/dev/null) <(convert "$now" rgb:- 2>/dev/null); then
    rm -f "$now"
    return 0
  fi
  mv -f "$now" "$1"
  return 1
}
