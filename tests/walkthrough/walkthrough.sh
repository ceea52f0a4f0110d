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

source "$(cd "$(dirname "$0")/../support" && pwd)/xkit.sh"
screen=1024x768+0+0

step() { echo "--- $*"; }
fail() {
  echo "FAIL: $* (line ${BASH_LINENO[-2]})"
  import -window root "$shots/failure.png" 2>/dev/null || true
  exit 1
}
start_xvfb 91 130 1024x768x24

# Pictures of screen areas (WxH+X+Y), each kept under a name by a helper
# that stays running: a picture takes it a few milliseconds, where starting
# a program for each would take a tenth of a second and more on a busy
# machine. It answers each line with "yes" or "no":
#   grab NAME AREA    takes a picture
#   same NAME NAME    the two differ at most in a strip two pixels wide, as
#                     a blinking text cursor makes them
#   plain NAME        the picture is one colour
#   copy NAME NAME    keeps the first picture under the second name too
cat > "$work/look.py" <<'PY'
import ctypes as c, re, sys

class XImage(c.Structure):
    _fields_ = [("width", c.c_int), ("height", c.c_int), ("xoffset", c.c_int), ("format", c.c_int),
                ("data", c.c_void_p), ("byte_order", c.c_int), ("bitmap_unit", c.c_int),
                ("bitmap_bit_order", c.c_int), ("bitmap_pad", c.c_int), ("depth", c.c_int),
                ("bytes_per_line", c.c_int), ("bits_per_pixel", c.c_int)]

x = c.CDLL("libX11.so.6")
x.XOpenDisplay.restype = c.c_void_p
x.XOpenDisplay.argtypes = [c.c_char_p]
x.XDefaultRootWindow.restype = c.c_ulong
x.XDefaultRootWindow.argtypes = [c.c_void_p]
x.XGetImage.restype = c.POINTER(XImage)
x.XGetImage.argtypes = [c.c_void_p, c.c_ulong, c.c_int, c.c_int, c.c_uint, c.c_uint, c.c_ulong, c.c_int]
x.XFree.argtypes = [c.c_void_p]
on_error = c.CFUNCTYPE(c.c_int, c.c_void_p, c.c_void_p)(lambda display, event: 0)
x.XSetErrorHandler(on_error)  # a bad area answers "no" instead of ending the helper
display = x.XOpenDisplay(None) or sys.exit("no display")
root = x.XDefaultRootWindow(display)
pictures = {}

def grab(name, area):
    w, h, left, top = map(int, re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", area).groups())
    image = x.XGetImage(display, root, left, top, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        return False
    i = image.contents
    data = c.string_at(i.data, i.bytes_per_line * h)
    step = i.bits_per_pixel // 8
    pictures[name] = (step, [data[y * i.bytes_per_line:y * i.bytes_per_line + w * step] for y in range(h)])
    x.XFree(i.data)
    x.XFree(image)
    return True

# How many pixel columns the differences between two pictures span.
def width_of_difference(a, b):
    (step, rows_a), (_, rows_b) = a, b
    if [len(row) for row in rows_a] != [len(row) for row in rows_b]:
        return sys.maxsize
    left, right = sys.maxsize, -1
    for ra, rb in zip(rows_a, rows_b):
        if ra != rb:
            bits = int.from_bytes(ra, "big") ^ int.from_bytes(rb, "big")
            left = min(left, (len(ra) - (bits.bit_length() + 7) // 8) // step)
            right = max(right, (len(ra) - 1 - ((bits & -bits).bit_length() - 1) // 8) // step)
    return right - left + 1 if right >= 0 else 0

for line in sys.stdin:
    try:
        command, *names = line.split()
        if command == "grab":
            answer = grab(*names)
        elif command == "same":
            answer = width_of_difference(pictures[names[0]], pictures[names[1]]) <= 2
        elif command == "plain":
            step, rows = pictures[names[0]]
            answer = all(row == rows[0][:step] * (len(row) // step) for row in rows)
        elif command == "copy":
            pictures[names[1]] = pictures[names[0]]
            answer = True
        else:
            answer = False
    except Exception:
        answer = False
    print("yes" if answer else "no", flush=True)
PY
look() {
  local reply=""
  echo "$*" >&"${LOOK[1]}"
  read -r -t 10 reply <&"${LOOK[0]}" || fail "the picture helper does not answer '$*'"
  [ "$reply" = yes ]
}
grab() { look grab "$2" "$1"; }
# The area of window $1, or of the part W H X Y of it given by $2..$5.
area() {
  local g
  g=$(xdotool getwindowgeometry --shell "$1") &&
    [[ $g =~ X=([0-9]+).Y=([0-9]+).WIDTH=([0-9]+).HEIGHT=([0-9]+) ]] || return 1
  local x=${BASH_REMATCH[1]} y=${BASH_REMATCH[2]}
  if [ $# -gt 1 ]; then
    echo "$2x$3+$((x + $4))+$((y + $5))"
  else
    echo "${BASH_REMATCH[3]}x${BASH_REMATCH[4]}+$x+$y"
  fi
}
# Whether area $1 now looks as picture $2 does.
looks_like() { grab "$1" now && look same "$2" now; }
changed() { ! looks_like "$1" "$2"; }
# Whether area $1 stayed the same for a tenth of a second since the last call.
steady() {
  sleep 0.1
  grab "$1" now || return 1
  look same prev now && return 0
  look copy now prev
  return 1
}
# Waits until area $1 stops changing; its last picture is "now".
settle() {
  grab "$1" prev || fail "cannot take a picture of $1"
  poll 10 steady "$1" || fail "the screen at $1 does not settle"
}
# Waits until area $1 no longer looks as picture "before", then settles; $2
# names the action in the failure message.
changes() {
  poll 10 changed "$1" before || fail "$2 changed nothing on the screen"
  settle "$1"
}
# Runs "${@:3}" and waits until area $1 changes.
act() {
  grab "$1" before || fail "cannot take a picture of $1"
  "${@:3}"
  changes "$1" "$2"
}

# A window is shown once it is mapped and drawn: before its first paint it
# is one colour, as the bare screen is.
drawn() { grab "$(area "$1")" window && ! look plain window; }
shown() {
  local id
  id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1)
  [ -n "$id" ] && drawn "$id" && echo "$id"
}
# The id of the shown window titled exactly $1, waiting up to 10 s.
# Gives window $1 the keyboard focus (no window manager does it here).
focused() {
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] || { xdotool windowfocus "$1" 2>/dev/null; false; }
}
focus() { poll 5 focused "$1" || fail "window $1 does not take the keyboard focus"; }

# A click that shows nothing by itself, such as one into a text field; the
# program takes the X events in order, so the next action's own wait covers it.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
# Clicks at $2,$3 in window $1 and waits until the window changes. The
# pointer rests there first, so a button lit under it does not count.
after_click_changes() {
  local a
  a=$(area "$1") || fail "no window $1 to click in"
  xdotool mousemove --window "$1" "$2" "$3"
  settle "$a"
  look copy now before
  xdotool click 1
  changes "$a" "the click at $2,$3"
}
typein() { focus "$1"; act "$(area "$1")" "typing '$2'" xdotool type --delay 15 "$2"; }
# Text of other scripts goes in more slowly: xdotool maps a spare key to
# each such character in turn, and a fast typist outruns the mapping.
typein_intl() { focus "$1"; act "$(area "$1")" "typing '$2'" xdotool type --delay 120 "$2"; }
key() { local w=$1; shift; focus "$w"; act "$(area "$w")" "the key $*" xdotool key "$@"; }
shot() { settle "$screen"; import -window root "$shots/$1.png"; }
# Answers an input box titled $1 with $2.
answer() {
  local w
  w=$(window "$1") || fail "no input box '$1'"
  typein "$w" "$2"
  key "$w" Return
  gone "$1" || fail "input box '$1' still shown after Return"
}
# Waits (up to 5 s) for file $1 to hold $2 lines.
expect_lines() { poll 5 has_lines "$1" "$2" || fail "$1 has $(lines "$1") lines, expected $2"; }
# Waits (up to 5 s) for file $1 to hold a line matching $2.
expect_line() { poll 5 grep -qsx -- "$2" "$1" || fail "$1 has no line '$2'"; }

poll 5 xdpyinfo >/dev/null 2>&1 || fail "no X server on $DISPLAY"
coproc LOOK { exec python3 -u "$work/look.py"; }
pids+=("$LOOK_PID")
# A notification area, so the console can hide there and come back.
trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 &
pids+=($!)
panel() { xdotool search --onlyvisible --class '^trayer$' 2>/dev/null | tail -n 1 | grep .; }
tray=$(poll 10 panel) || fail "no notification area"
# The panel is as wide as its icons.
holds_icon() { local a; a=$(area "$tray") && [ "${a%%x*}" -ge 24 ]; }

PATH="$work/bin:$PATH" "$app/zarn" >"$work/zarn.log" 2>&1 &
zarn=$!
pids+=("$zarn")

step "first run asks for the superuser password"
w=$(window "Superuser Password") || fail "no first-run box"
shot first-run
typein "$w" "overseer"
key "$w" Return
answer "Superuser Password Verification" "overseer"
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
expect_lines "$app/user.dat" 1
for f in title.dat memo.dat address.dat todo.dat logbook.dat config.dat; do
  poll 5 test -f "$app/USERS/walker/$f" || fail "USERS/walker/$f missing"
done

step "sign-in"
after_click_changes "$login" 100 42
shot login-selected
click "$login" 200 113
typein "$login" "pw1"
key "$login" Return
frame=$(window "ZARN V2.1") || fail "no console after sign-in"
gone "ZARN v2.1 - Login" || fail "sign-in form still shown"
shot console

step "address book: New, type, OK, Close"
after_click_changes "$frame" 53 179
shot address
after_click_changes "$frame" 137 291   # B_New
click "$frame" 374 282                 # D_Name
typein_intl "$frame" "Jürgen Смирнов"
click "$frame" 374 302                 # D_Street
typein_intl "$frame" "北京路 1号"
click "$frame" 363 362                 # D_Email
typein "$frame" "john@example.org"
shot address-adding
after_click_changes "$frame" 308 410   # B_OK
expect_lines "$app/USERS/walker/address.dat" 2
after_click_changes "$frame" 137 369   # B_Close

step "the contact appears in the name list; E-mail opens it"
after_click_changes "$frame" 150 156   # first NameList entry
click "$frame" 164 418                 # B_Email
expect_line "$work/opened.txt" "mailto:john@example.org"

step "memo pad"
after_click_changes "$frame" 53 145
click "$frame" 340 286                 # MemoSubject
typein_intl "$frame" "Покупки 買い物"
click "$frame" 342 367                 # MemoText
typein_intl "$frame" "milk and eggs, café crème"
shot memo
after_click_changes "$frame" 138 139   # B_Update
expect_lines "$app/USERS/walker/memo.dat" 2
# The error panel covers the frame's top from x 110, 406 by 69 pixels.
error_panel=$(area "$frame" 406 69 110 0) || fail "no console window"
grab "$error_panel" no-panel || fail "no picture of the place of the error panel"
click "$frame" 138 191                 # B_Delete with nothing chosen
poll 10 changed "$error_panel" no-panel ||
  fail "no error panel after B_Delete with nothing chosen"
settle "$error_panel"
window "ZARN V2.1" >/dev/null || fail "console gone with the error panel"
shot error-panel
click "$frame" 485 34                  # the error panel's OK
poll 10 looks_like "$error_panel" no-panel ||
  fail "the error panel did not close on its OK"

step "memo pad: delete into the bin, the bin view, undo"
after_click_changes "$frame" 219 132   # the memo's row
click "$frame" 138 191                 # B_Delete
if confirm=$(poll 3 shown "Delete Confirmation"); then
  key "$confirm" Return
  gone "Delete Confirmation" || fail "delete confirmation still shown"
fi
expect_lines "$app/USERS/walker/memo.dat" 1
expect_lines "$app/USERS/walker/bin.dat" 1
after_click_changes "$frame" 138 319   # B_Bin
shot bin-view
after_click_changes "$frame" 138 210   # the bin view's CLOSE
after_click_changes "$frame" 138 294   # B_Undo
expect_lines "$app/USERS/walker/memo.dat" 2
expect_lines "$app/USERS/walker/bin.dat" 0
after_click_changes "$frame" 138 217   # B_Close

step "to-do list: a task with priority 1"
after_click_changes "$frame" 53 213
after_click_changes "$frame" 137 294   # B_New
click "$frame" 307 294                 # D_Subject
typein "$frame" "Call mom"
click "$frame" 496 295                 # D_Priority
typein "$frame" "1"
click "$frame" 250 376                 # D_ToDo
typein "$frame" "today"
shot todo
after_click_changes "$frame" 489 354   # B_OK
expect_lines "$app/USERS/walker/todo.dat" 2
grep -q ',1'$'\r''$' "$app/USERS/walker/todo.dat" || fail "priority not stored as 1"
after_click_changes "$frame" 137 225   # B_Close
shot console-reminders

step "to-do list: due dates and done; the console's reminders by due date"
after_click_changes "$frame" 53 213    # B_Todo
after_click_changes "$frame" 137 294   # B_New
click "$frame" 307 294                 # D_Subject
typein "$frame" "Pay rent"
click "$frame" 254 270                 # D_Due
typein "$frame" "$(date -d yesterday +%m-%d-%Y)"
after_click_changes "$frame" 489 354   # B_OK
after_click_changes "$frame" 137 294   # B_New
click "$frame" 307 294                 # D_Subject
typein "$frame" "Dentist"
click "$frame" 254 270                 # D_Due
typein "$frame" "$(date +%m-%d-%Y)"
after_click_changes "$frame" 489 354   # B_OK
expect_lines "$app/USERS/walker/todo.dat" 4
poll 5 grep -qs . "$app/USERS/walker/tododue.dat" || fail "the due dates were not kept"
after_click_changes "$frame" 300 177   # the third row: Call mom
after_click_changes "$frame" 137 319   # B_Edit
after_click_changes "$frame" 370 270   # T_Done
after_click_changes "$frame" 489 354   # B_OK
shot todo-due
after_click_changes "$frame" 137 225   # B_Close
shot console-due

step "log book"
after_click_changes "$frame" 53 247
after_click_changes "$frame" 137 154   # B_New
click "$frame" 396 270                 # LogText
typein "$frame" "First entry"
shot logbook
after_click_changes "$frame" 347 408   # B_OK
expect_lines "$app/USERS/walker/logbook.dat" 2
after_click_changes "$frame" 137 180   # B_Close

step "data panel: import contacts through Qt's file box"
printf 'BEGIN:VCARD\r\nVERSION:4.0\r\nN:Lovelace;Ada;;;\r\nFN:Ada Lovelace\r\nTEL:111\r\nTEL:222\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:4.0\r\nN:Hopper;Grace;;;\r\nFN:Grace Hopper\r\nEND:VCARD\r\n' > "$work/people.vcf"
after_click_changes "$frame" 53 285    # B_Data
shot data-panel
key "$frame" i                         # Import
asked=$(window "Import") || fail "no question which book to import into"
key "$asked" Return                    # Contacts, the first answer
gone "Import" || fail "the book question stays after Return"
answer "Import contacts" "$work/people.vcf"
report=$(window "Import") || fail "no import report"
shot import-report
key "$report" Return
gone "Import" || fail "the import report stays after Return"
expect_lines "$app/USERS/walker/address.dat" 4
key "$frame" Escape                    # closes the panel

step "account panel"
after_click_changes "$frame" 53 353    # B_Account
shot account-panel
key "$frame" Escape                    # closes the panel
step "sync panel"
after_click_changes "$frame" 53 387    # B_Sync
shot sync-panel
key "$frame" Escape                    # closes the panel
step "search: Ctrl+F, results as typed, Return opens the memo"
key "$frame" ctrl+f
typein "$frame" "e"
shot search-panel
key "$frame" ctrl+a
typein "$frame" "creme EGGS"
settle "$screen"
key "$frame" Return
shot search-opened
after_click_changes "$frame" 138 217   # the memo pad's B_Close

step "a toggle and the title"
after_click_changes "$frame" 317 16    # T_Sound: off
after_click_changes "$frame" 385 106   # ZARNCaption
shot title-panel
key "$frame" ctrl+a
typein "$frame" "Walker Console"
key "$frame" Return
# The file holds the typed text; the console shows it with two blanks each side.
title="$app/USERS/walker/title.dat"
poll 5 stores "$title" "Walker Console" ||
  fail "title.dat holds '$(stored_text "$title")', expected 'Walker Console'"

step "log off and sign in again"
after_click_changes "$frame" 167 17    # B_LogOut
shot logoff-panel
click "$frame" 422 35                  # B_YES
login=$(window "ZARN v2.1 - Login") || fail "no sign-in form after log-off"
[ "$(head -c 3 "$app/USERS/walker/config.dat")" = "101" ] || fail "settings not saved at log-off"
after_click_changes "$login" 100 42
click "$login" 200 113
typein "$login" "pw1"
key "$login" Return
frame=$(window "ZARN V2.1") || fail "no console after the second sign-in"
shot console-again

step "minimise to the notification area and restore"
click "$frame" 460 55                  # B_Minimize
gone "ZARN V2.1" || fail "frame not hidden"
shot tray
# The panel sits in the bottom right corner; the icon is its only one.
poll 10 holds_icon || fail "no icon in the notification area"
xdotool mousemove 1012 756 click 1
frame=$(window "ZARN V2.1") || fail "frame not restored from the notification area"

step "exit"
after_click_changes "$frame" 167 55    # B_Exit
shot exit-panel
click "$frame" 427 32                  # B_YES
poll 5 ended "$zarn" || fail "program still running after exit"
status=0
wait "$zarn" || status=$?
[ "$status" = 0 ] || { cat "$work/zarn.log"; fail "program ended with status $status"; }
# The cues loaded the sound module from the copied program folder.
if grep -q "Sounds are off" "$work/zarn.log"; then cat "$work/zarn.log"; fail "the sound module did not load"; fi
echo "walkthrough passed"
