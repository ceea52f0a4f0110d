#!/usr/bin/env bash
# What a screen reader finds: the program in real windows under Xvfb with
# the accessibility bus of a private session bus; the trees of the sign-in
# form and of the console are dumped through AT-SPI into OUT_DIR
# (atspi-signin.txt, atspi-console.txt) and checked for the names, roles,
# states, descriptions and texts that the controls must have.
# usage: atspi.sh PROGRAM_DIR OUT_DIR
set -euo pipefail

if [ -z "${ZARN_ATSPI_SESSION:-}" ]; then
  ZARN_ATSPI_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
program=$1
out=$2
mkdir -p "$out"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
source "$(cd "$(dirname "$0")/../support" && pwd)/xkit.sh"
fail() { echo "FAIL: $* (line ${BASH_LINENO[0]})"; [ -f "$work/zarn.log" ] && cat "$work/zarn.log"; exit 1; }

start_xvfb 181 220 1280x1024x24

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
bus_up() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1
}
poll 10 bus_up || fail "no accessibility bus"

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program/zarn" --data "$work/data" >"$work/zarn.log" 2>&1 &
zarn=$!
pids+=("$zarn")

shown() {
  local id
  id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1)
  [ -n "$id" ] && echo "$id"
}
focused() {
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] || { xdotool windowfocus "$1" 2>/dev/null; false; }
}
keys() { local w=$1; shift; poll 5 focused "$w" || fail "no focus"; xdotool key --delay 40 "$@"; }
typein() { poll 5 focused "$1" || fail "no focus"; xdotool type --delay 20 "$2"; }
answer() {
  local w
  w=$(window "$1") || fail "no input box '$1'"
  typein "$w" "$2"
  keys "$w" Return
}
# Dumps window $1 into file $2 once the dump holds line $3.
dumped() { /usr/bin/python3 "$here/atspi_dump.py" "$1" >"$2" 2>/dev/null && grep -qF -- "$3" "$2"; }
dump() { poll 10 dumped "$@" || { cat "$2"; fail "the tree of '$1' lacks: $3"; }; }
expect() {
  local file=$1
  shift
  for wanted in "$@"; do
    grep -qF -- "$wanted" "$file" || { cat "$file"; fail "$file lacks: $wanted"; }
  done
}

answer "Superuser Password" "overseer"
answer "Superuser Password Verification" "overseer"
login=$(window "ZARN v2.1 - Login") || fail "no sign-in form"
dump "ZARN v2.1 - Login" "$out/atspi-signin.txt" 'push button "Sign in"'
expect "$out/atspi-signin.txt" \
  'list "Users"' \
  'password text "Password" desc="Return signs the chosen user in."' \
  'push button "Sign in"' 'push button "Exit"' 'push button "New user"' 'push button "Remove user"'

# An account and a sign-in, by keyboard (see tests/install/installed.sh).
keys "$login" Tab Tab Tab Tab space
answer "Username" "reader"
answer "Real Name" "Rita Reader"
answer "Password" "pw"
answer "Password Verification" "pw"
poll 5 test -s "$work/data/user.dat" || fail "no account made"
keys "$login" shift+Tab shift+Tab shift+Tab shift+Tab Down Tab
typein "$login" "pw"
keys "$login" Return
window "ZARN V2.1" >/dev/null || fail "no console"
dump "ZARN V2.1" "$out/atspi-console.txt" 'check box "Sound effects"'
expect "$out/atspi-console.txt" \
  'push button "Memo" desc="Opens the memo pad. Shortcut: Alt+M."' \
  'push button "Address" desc="Opens the address book. Shortcut: Alt+A."' \
  'push button "ToDo List"' 'push button "Log Book"' \
  'push button "Log out" desc="Signs you out and shows the sign-in form. Shortcut: Alt+L."' \
  'push button "Exit Zarn" desc="Ends Zarn. Shortcut: Ctrl+Q."' \
  'push button "Trayconize"' 'push button "E-Mail"' 'push button "Web site"' \
  "check box \"Sound effects\" desc=\"Switches the sound effects on or off. Shortcut: Alt+S.\" ['checked'" \
  "check box \"Button lighting\"" "check box \"Delete confirmation\"" \
  'list "Contacts"' \
  'desc="The console title. F2 changes it."' \
  "text \"Reminders\" desc=\"Your tasks, priority 1 first. Ctrl+C copies them.\" ['focusable', 'read only'] text='<-=PRIORITY 1=->\\n\\n<-=Other Tasks=->\\n'"

# The windows are frames; the forms' pictures and lines are decoration that
# a screen reader is not shown.
head -n 1 "$out/atspi-signin.txt" | grep -q '^frame "ZARN v2.1 - Login"' || fail "the sign-in form is no frame"
head -n 1 "$out/atspi-console.txt" | grep -q '^frame "ZARN V2.1"' || fail "the console is no frame"

# The panels' actions are buttons, by keyboard; the sync panel's lists are
# named by their captions.
frame=$(window "ZARN V2.1") || fail "no console"
keys "$frame" alt+i
dump "ZARN V2.1" "$out/atspi-data.txt" 'push button "Export"'
expect "$out/atspi-data.txt" 'push button "Export"' 'push button "Import"' 'push button "Back up"' \
  'push button "Restore"' 'push button "Close"'
keys "$frame" Escape
keys "$frame" alt+u
dump "ZARN V2.1" "$out/atspi-account.txt" 'push button "Password"'
expect "$out/atspi-account.txt" 'push button "Protect"' 'push button "Idle sign-out"'
keys "$frame" Escape
keys "$frame" alt+y
dump "ZARN V2.1" "$out/atspi-sync.txt" 'combo box "Address book"'
expect "$out/atspi-sync.txt" 'combo box "Task list"' 'combo box "Sync every"' 'push button "Find"' \
  'push button "Save"' 'push button "Sync now"' 'push button "Cancel sync"'
keys "$frame" Escape
# In the to-do list, the focus in the task's text box is on a box named
# by what it holds.
keys "$frame" alt+t
keys "$frame" Tab Tab Tab
dump "ZARN V2.1" "$out/atspi-todo.txt" "text \"Task\" desc=\"\" ['focusable', 'focused']"
# The box and its inner area both report the focus; both are named.
! grep -F "'focused'" "$out/atspi-todo.txt" | grep -vF '"Task"' || fail "the focus in the task's text is on an unnamed object"
trees=("$out"/atspi-signin.txt "$out"/atspi-console.txt "$out"/atspi-data.txt "$out"/atspi-account.txt "$out"/atspi-sync.txt
       "$out"/atspi-todo.txt)
! grep -E '^ *image ""' "${trees[@]}" || fail "a decorative picture is shown to screen readers"
! grep -F '(do not sync)"' "${trees[@]}" | grep -F 'combo box' || fail "a list is named by its entry"

# Nothing reads as a bare control name.
! grep -E '"(B|T|E|L|D)_[A-Za-z]+"|"Image[0-9]+"' "${trees[@]}" ||
  fail "a control is named by its object name"
echo "screen reader trees as expected: ${trees[*]}"
