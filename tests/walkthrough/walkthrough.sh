#!/usr/bin/env bash
# Walks through Zarn as a user would, in real windows under Xvfb.
# usage: walkthrough.sh PROGRAM_DIR SCREENSHOT_DIR
set -euo pipefail

program=$1
shots=$2
mkdir -p "$shots"
work=$(mktemp -d)
cp -r "$program" "$work/zarn"
app="$work/zarn"
rm -f "$app/user.dat" "$app/zarn.set"

# The shell's "open" goes to xdg-open; a stand-in records every target.
mkdir -p "$work/bin"
cat > "$work/bin/xdg-open" <<SH
#!/bin/sh
echo "\$1" >> "$work/opened.txt"
SH
chmod +x "$work/bin/xdg-open"

display=""
for n in $(seq 91 130); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free display"; exit 1; }

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# A notification area, so the console can hide there and come back.
trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

step() { echo "--- $*"; }
fail() { echo "FAIL: $*"; import -window root "$shots/failure.png" 2>/dev/null || true; exit 1; }

# The id of the visible window titled exactly $1, waiting up to 10 s.
window() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
gone() {
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.25; }
hover() { xdotool mousemove --window "$1" "$2" "$3"; sleep 0.15; }
typein() { xdotool type --delay 15 "$1"; sleep 0.1; }
key() { xdotool key "$@"; sleep 0.2; }
focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; sleep 0.1; }
shot() { sleep 0.3; import -window root "$shots/$1.png"; }
# Answers an input box titled $1 with $2.
answer() {
  local w
  w=$(window "$1") || fail "no input box '$1'"
  focus "$w"
  typein "$2"
  key Return
}
lines() { if [ -f "$1" ]; then wc -l < "$1" | tr -d ' '; else echo 0; fi; }
# Waits (up to 5 s) for file $1 to hold $2 lines.
expect_lines() {
  for _ in $(seq 50); do [ "$(lines "$1")" = "$2" ] && return 0; sleep 0.1; done
  fail "$1 has $(lines "$1") lines, expected $2"
}
# Waits (up to 5 s) for file $1 to hold a line matching $2.
expect_line() {
  for _ in $(seq 50); do grep -qx -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  fail "$1 has no line '$2'"
}

PATH="$work/bin:$PATH" "$app/zarn" >"$work/zarn.log" 2>&1 &
zarn=$!
pids+=($zarn)

step "first run asks for the superuser password"
w=$(window "Superuser Password") || fail "no first-run box"
shot first-run
focus "$w"; typein "overseer"; key Return
login=$(window "ZARN v2.1 - Login") || fail "no sign-in form"
[ -s "$app/zarn.set" ] || fail "zarn.set not written"
grep -q overseer "$app/zarn.set" && fail "superuser password stored in the clear"
shot login

step "account creation"
click "$login" 257 60
answer "Username" "walker"
answer "Real Name" "Wally Walker"
answer "Password" "pw1"
answer "Password Verification" "pw1"
sleep 0.3
expect_lines "$app/user.dat" 1
for f in title.dat memo.dat address.dat todo.dat logbook.dat config.dat; do
  [ -f "$app/USERS/walker/$f" ] || fail "USERS/walker/$f missing"
done

step "sign-in"
click "$login" 100 42
shot login-selected
click "$login" 200 113
typein "pw1"
key Return
frame=$(window "ZARN V2.1") || fail "no console after sign-in"
gone "ZARN v2.1 - Login" || fail "sign-in form still shown"
shot console

step "address book: New, type, OK, Close"
click "$frame" 53 179
shot address
click "$frame" 137 291            # B_New
click "$frame" 374 282            # D_Name
typein "John Smith"
click "$frame" 363 362            # D_Email
typein "john@example.org"
shot address-adding
click "$frame" 308 410            # B_OK
expect_lines "$app/USERS/walker/address.dat" 2
click "$frame" 137 369            # B_Close

step "the contact appears in the name list; E-mail opens it"
click "$frame" 150 156            # first NameList entry
click "$frame" 164 418            # B_Email
expect_line "$work/opened.txt" "mailto:john@example.org"

step "memo pad"
click "$frame" 53 145
click "$frame" 340 286            # MemoSubject
typein "Shopping"
click "$frame" 342 367            # MemoText
typein "milk and eggs"
shot memo
click "$frame" 138 139            # B_Update
expect_lines "$app/USERS/walker/memo.dat" 2
click "$frame" 138 191            # B_Delete with nothing chosen
window "ZARN V2.1" >/dev/null
shot error-panel
click "$frame" 485 34             # the error panel's OK
click "$frame" 138 217            # B_Close

step "to-do list: a task with priority 1"
click "$frame" 53 213
click "$frame" 137 294            # B_New
click "$frame" 307 294            # D_Subject
typein "Call mom"
click "$frame" 496 295            # D_Priority
typein "1"
click "$frame" 250 376            # D_ToDo
typein "today"
shot todo
click "$frame" 489 354            # B_OK
expect_lines "$app/USERS/walker/todo.dat" 2
grep -q ',1'$'\r''$' "$app/USERS/walker/todo.dat" || fail "priority not stored as 1"
click "$frame" 137 225            # B_Close
shot console-reminders

step "log book"
click "$frame" 53 247
click "$frame" 137 154            # B_New
click "$frame" 396 270            # LogText
typein "First entry"
shot logbook
click "$frame" 347 408            # B_OK
expect_lines "$app/USERS/walker/logbook.dat" 2
click "$frame" 137 180            # B_Close

step "a toggle and the title"
click "$frame" 317 16             # T_Sound: off
click "$frame" 385 106            # ZARNCaption
shot title-panel
key ctrl+a
typein "Walker Console"
key Return
sleep 0.3
title_before=$(cat "$app/USERS/walker/title.dat")
[ -n "$title_before" ] || fail "title.dat empty"

step "log off and sign in again"
click "$frame" 167 17             # B_LogOut
shot logoff-panel
click "$frame" 422 35             # B_YES
login=$(window "ZARN v2.1 - Login") || fail "no sign-in form after log-off"
[ "$(head -c 3 "$app/USERS/walker/config.dat")" = "101" ] || fail "settings not saved at log-off"
click "$login" 100 42
click "$login" 200 113
typein "pw1"
key Return
frame=$(window "ZARN V2.1") || fail "no console after the second sign-in"
shot console-again

step "minimise to the notification area and restore"
click "$frame" 460 55             # B_Minimize
gone "ZARN V2.1" || fail "frame not hidden"
shot tray
# The panel sits in the bottom right corner; the icon is its only one.
xdotool mousemove 1012 756 click 1
frame=$(window "ZARN V2.1") || fail "frame not restored from the notification area"

step "exit"
click "$frame" 167 55             # B_Exit
shot exit-panel
click "$frame" 427 32             # B_YES
for _ in $(seq 50); do kill -0 "$zarn" 2>/dev/null || break; sleep 0.1; done
kill -0 "$zarn" 2>/dev/null && fail "program still running after exit"
status=0
wait "$zarn" || status=$?
[ "$status" = 0 ] || { cat "$work/zarn.log"; fail "program ended with status $status"; }
# The cues loaded the sound module from the copied program folder.
if grep -q "Sounds are off" "$work/zarn.log"; then cat "$work/zarn.log"; fail "the sound module did not load"; fi
echo "walkthrough passed"
