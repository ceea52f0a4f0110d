# What the real-window tests share (sourced by tests/walkthrough and
# tests/install): the background programs they start and take down again,
# a wait that polls, a display of their own, and readers of the data files.
# The sourcing script sets $work (a scratch folder, removed at the end) and
# defines fail() and shown() (how it sees a window).

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Runs "${@:2}" until it succeeds, every tenth of a second for up to $1 seconds.
poll() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# Whether the X server of display $1 answers.
answers() { xdpyinfo -display "$1" >/dev/null 2>&1; }

# Starts Xvfb on the first free display from $1 to $2 with a screen of
# size $3 (WxHxD) and exports DISPLAY.
start_xvfb() {
  local n xvfb
  for n in $(seq "$1" "$2"); do
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
    Xvfb ":$n" -screen 0 "$3" -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    # Ready when it answers, not when its socket appears: a server that
    # lost the race for this display to another one dies after that.
    if poll 10 answers ":$n" && kill -0 "$xvfb" 2>/dev/null; then
      pids+=("$xvfb")
      export DISPLAY=":$n"
      return 0
    fi
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  done
  fail "no free display"
}

hidden() { ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
window() { poll 10 shown "$1"; }
gone() { poll 10 hidden "$1"; }
ended() { ! kill -0 "$1" 2>/dev/null; }

lines() { if [ -f "$1" ]; then wc -l <"$1" | tr -d ' '; else echo 0; fi; }
has_lines() { [ "$(lines "$1")" = "$2" ]; }
# The plain text of a file of one stored field: a quote, the key character
# (65..121), each plain character shifted up by the key, a quote, CR LF.
stored_text() {
  local b key i c out=""
  read -ra b < <(od -An -tu1 -v "$1" | tr '\n' ' ')
  local n=${#b[@]}
  [ "$n" -ge 5 ] && [ "${b[0]}" = 34 ] && [ "${b[n - 3]}" = 34 ] && [ "${b[n - 2]}" = 13 ] \
    && [ "${b[n - 1]}" = 10 ] || return 1
  key=${b[1]}
  [ "$key" -ge 65 ] && [ "$key" -le 121 ] || return 1
  for ((i = 2; i < n - 3; i++)); do
    printf -v c '\\x%02x' $((b[i] - key))
    out+=$c
  done
  printf '%b' "$out"
}
stores() { [ "$(stored_text "$1" 2>/dev/null)" = "$2" ]; }
