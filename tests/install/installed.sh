#!/usr/bin/env bash
# The installed program, as an ordinary user of a desktop meets it.
# usage: installed.sh BUILD_DIR SCREENSHOT_DIR
#
# Installs the build into a temporary prefix (`cmake --install`), checks
# the desktop entry and the AppStream metadata with their validators, then
# starts the installed program as an unprivileged user (nobody, when run as
# root) in real windows under Xvfb, with the keyboard alone: the first run
# asks for the superuser password, an account is made, Return with nobody
# chosen says so, the user signs in, opens the help and its About box
# (saved as installed-help.png and installed-about.png), changes the
# console title (a save), logs off with Alt+L and Return, signs in again
# and exits with Ctrl+Q and Return. Every file it writes must lie in the user's XDG data folder;
# nothing under the prefix may change. A program folder made read-only
# after it was set up is copied, data and all, into the data folder of a
# second user, who signs in with the copied account. A run at scale factor 2
# saves the sign-in form and the console as scale2-login.png and
# scale2-console.png, checks that the pictures on screen are the ones drawn
# at twice the size, pixel for pixel, and that the console lies fully on
# the screen.
set -euo pipefail

build=$1
shots=$2
mkdir -p "$shots"
for tool in Xvfb xdotool import compare desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "installed: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done

work=$(mktemp -d)
chmod 755 "$work"
prefix=$work/prefix
app_id=org.zarn.Zarn
source "$(cd "$(dirname "$0")/../support" && pwd)/xkit.sh"

step() { echo "--- $*"; }
fail() {
  echo "FAIL: $* (line ${BASH_LINENO[0]})"
  [ -n "${DISPLAY:-}" ] && import -window root "$shots/installed-failure.png" 2>/dev/null || true
  [ -f "$work/zarn.log" ] && { echo "program output:"; cat "$work/zarn.log"; }
  exit 1
}

step "install into a temporary prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install failed"; }
for f in bin/zarn share/zarn/USERS/memo.def share/zarn/GRAPHICS/login_ok.bmp share/zarn/GRAPHICS/login_ok@2x.bmp \
  share/zarn/SOUNDS/init.wav share/zarn/help.md share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
  share/man/man1/zarn.1 share/icons/hicolor/48x48/apps/$app_id.png share/icons/hicolor/256x256/apps/$app_id.png; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
ls "$prefix"/lib*/zarn/zarn-sound.so >/dev/null 2>&1 || ls "$prefix"/lib/*/zarn/zarn-sound.so >/dev/null 2>&1 ||
  fail "the sound module is not installed"
ls "$prefix"/lib*/zarn/zarn-sync.so >/dev/null 2>&1 || ls "$prefix"/lib/*/zarn/zarn-sync.so >/dev/null 2>&1 ||
  fail "the sync module is not installed"
# The help holds the README's sections for users, not those for developers.
grep -qx "## Using Zarn" "$prefix/share/zarn/help.md" || fail "help.md lacks the section \"Using Zarn\""
grep -qx "## Sync with a CardDAV/CalDAV server" "$prefix/share/zarn/help.md" || fail "help.md lacks the sync section"
grep -qx "## For developers" "$prefix/share/zarn/help.md" && fail "help.md holds the section for developers"
# A program folder that has been used holds users' data: none of it is
# installed.
[ -z "$(find "$prefix" -name user.dat -o -name zarn.set -o -name '*.dat')" ] || fail "data files installed"

step "the desktop entry and the metadata pass their validators"
desktop-file-validate "$prefix/share/applications/$app_id.desktop" || fail "desktop entry invalid"
# --no-net: the machine that runs the tests may have no network to fetch
# the screenshot and the home page.
appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" || fail "metadata invalid"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$prefix/share/metainfo/$app_id.metainfo.xml" ||
  fail "the metadata does not name the desktop entry"
grep -q '<release version="[0-9.]*" date="[0-9-]*"' "$prefix/share/metainfo/$app_id.metainfo.xml" ||
  fail "the metadata has no release entry"
grep -q '<screenshot type="default">' "$prefix/share/metainfo/$app_id.metainfo.xml" || fail "no screenshot"
grep -qx "Icon=$app_id" "$prefix/share/applications/$app_id.desktop" || fail "the desktop entry names another icon"
man -l "$prefix/share/man/man1/zarn.1" >/dev/null 2>&1 || fail "the manual page does not format"

step "--help and --version answer without a display"
env -u DISPLAY "$prefix/bin/zarn" --help | grep -q -- "--data <DIR>" || fail "--help does not name --data"
[ "$(env -u DISPLAY "$prefix/bin/zarn" --version)" = "zarn 2.1" ] || fail "--version: $(env -u DISPLAY "$prefix/bin/zarn" --version)"
status=0
QT_QPA_PLATFORM=offscreen "$prefix/bin/zarn" --no-such-option >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "a wrong option ends with status $status, not 2"

# The user who runs the program: nobody when the test runs as root (whose
# permissions would hide a folder it cannot write), otherwise the caller,
# for whom the prefix is made read-only.
home=$work/home
mkdir -p "$home" "$work/cwd" "$work/config" "$work/cache"
mkdir -m 700 "$work/runtime"
if [ "$(id -u)" = 0 ]; then
  uid=$(id -u nobody)
  gid=$(id -g nobody)
  chown "$uid:$gid" "$home" "$work/cwd" "$work/config" "$work/cache" "$work/runtime"
  as_user() { setpriv --reuid="$uid" --regid="$gid" --clear-groups "$@"; }
else
  chmod -R a-w "$prefix"
  as_user() { "$@"; }
fi
data=$home/.local/share/zarn
snapshot() { find "$prefix" -printf '%P %s %T@ %m %u\n' | sort; }
snapshot >"$work/prefix-before"

start_xvfb 140 180 1920x1080x24

# Starts the installed program as the user, in a working folder of the
# user's own, with the user's XDG folders; "$@" adds to its environment.
program=$prefix/bin/zarn
start() {
  (cd "$work/cwd" && as_user env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" \
    XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
    QT_QPA_PLATFORM=xcb "$@" "$program") >"$work/zarn.log" 2>&1 &
  zarn=$!
  pids+=("$zarn")
}
shown() {
  local id
  id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1)
  [ -n "$id" ] && echo "$id"
}
# No window manager gives the focus here: the test does.
focused() {
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] || { xdotool windowfocus "$1" 2>/dev/null; false; }
}
focus() { poll 5 focused "$1" || fail "window $1 does not take the keyboard focus"; }
keys() { local w=$1; shift; focus "$w"; xdotool key --delay 40 "$@"; }
typein() { focus "$1"; xdotool type --delay 20 "$2"; }
# Answers an input box titled $1 with $2.
answer() {
  local w
  w=$(window "$1") || fail "no input box '$1'"
  typein "$w" "$2"
  keys "$w" Return
  gone "$1" || fail "input box '$1' still shown after Return"
}
# The window's place and size as X Y W H.
geometry() {
  local g
  g=$(xdotool getwindowgeometry --shell "$1") &&
    [[ $g =~ X=([0-9]+).Y=([0-9]+).WIDTH=([0-9]+).HEIGHT=([0-9]+) ]] || return 1
  echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]} ${BASH_REMATCH[4]}"
}
# Signs in from a fresh sign-in form, whose list has the focus: the first
# user, the password, Return.
sign_in() {
  local login=$1
  keys "$login" Down Tab
  typein "$login" "$2"
  keys "$login" Return
}

step "first run as $(as_user id -un): the superuser password"
start
w=$(window "Superuser Password") || fail "no first-run question"
typein "$w" "overseer"
keys "$w" Return
w=$(window "Superuser Password Verification") || fail "no second question for the superuser password"
typein "$w" "overseer"
keys "$w" Return
login=$(window "ZARN v2.1 - Login") || fail "no sign-in form"
poll 5 test -s "$data/zarn.set" || fail "zarn.set not written into $data"
for t in title conf memo address todo logbook; do
  [ -f "$data/USERS/$t.def" ] || fail "template $t.def not copied into $data/USERS"
done
[ "$(stat -c %a "$data")" = 700 ] || fail "the data folder is not private"

step "Return in the password box with nobody chosen says so"
keys "$login" Tab Return
w=$(window "Oops") || fail "no word when signing in with nobody chosen"
keys "$w" Return
gone "Oops" || fail "the message stays"

step "an account, made from the keyboard"
# The list has the focus again, to choose a user: then come the password
# box, SIGN IN, EXIT and NEW.
keys "$login" Tab Tab Tab Tab space
answer "Username" "keys"
answer "Real Name" "Kay Board"
answer "Password" "pw1"
answer "Password Verification" "pw1"
poll 5 has_lines "$data/user.dat" 1 || fail "user.dat in $data has $(lines "$data/user.dat") lines"
poll 5 test -f "$data/USERS/keys/memo.dat" || fail "the user's folder was not made"

step "sign in"
# Back from NEW to the list: REMOVE is after it, so four steps back.
keys "$login" shift+Tab shift+Tab shift+Tab shift+Tab
sign_in "$login" pw1
frame=$(window "ZARN V2.1") || fail "no console after sign-in"
gone "ZARN v2.1 - Login" || fail "sign-in form still shown"

step "F1 opens the installed help; ABOUT shows its box; Escape closes them"
keys "$frame" F1
w=$(window "ZARN Help") || fail "no help window after F1"
read -r x y wd ht < <(geometry "$w")
poll 5 import -window root -crop "${wd}x$ht+$x+$y" +repage "$shots/installed-help.png" || fail "no screenshot"
# The keys start in the text; the find box is closed, so Tab reaches FIND,
# then ABOUT.
keys "$w" Tab Tab space
a=$(window "About ZARN") || fail "no About box after ABOUT"
read -r x y wd ht < <(geometry "$a")
poll 5 import -window root -crop "${wd}x$ht+$x+$y" +repage "$shots/installed-about.png" || fail "no screenshot"
keys "$a" Escape
gone "About ZARN" || fail "the About box stays after Escape"
keys "$w" Escape
gone "ZARN Help" || fail "the help stays after Escape"

step "F2 changes the title (a save into the data folder)"
keys "$frame" F2
keys "$frame" ctrl+a
typein "$frame" "Keyboard Console"
keys "$frame" Return
poll 5 stores "$data/USERS/keys/title.dat" "Keyboard Console" ||
  fail "title.dat holds '$(stored_text "$data/USERS/keys/title.dat")'"

step "Alt+M: a memo saved from the keyboard; Escape closes the memo pad"
keys "$frame" alt+m
# The memo list has the focus; then come the subject, the text and UPDATE.
keys "$frame" Tab
typein "$frame" "Keyboard memo"
keys "$frame" Tab
typein "$frame" "typed, not clicked"
keys "$frame" Tab space
poll 5 has_lines "$data/USERS/keys/memo.dat" 2 || fail "memo.dat has $(lines "$data/USERS/keys/memo.dat") lines"
keys "$frame" Escape

step "Alt+L, Return: log off; sign in again"
keys "$frame" alt+l
keys "$frame" Return
login=$(window "ZARN v2.1 - Login") || fail "no sign-in form after log-off"
poll 5 test -s "$data/USERS/keys/config.dat" || fail "settings not saved at log-off"
sign_in "$login" pw1
frame=$(window "ZARN V2.1") || fail "no console after the second sign-in"

step "Ctrl+Q, Return: exit"
keys "$frame" ctrl+q
keys "$frame" Return
poll 5 ended "$zarn" || fail "program still running after Ctrl+Q and Return"
status=0
wait "$zarn" || status=$?
[ "$status" = 0 ] || fail "program ended with status $status"
grep -q "Sounds are off" "$work/zarn.log" && fail "the installed sound module did not load"

step "everything written lies in the user's data folder"
snapshot >"$work/prefix-after"
diff "$work/prefix-before" "$work/prefix-after" || fail "the program changed the prefix"
outside=$(find "$home" "$work/cwd" "$work/config" -mindepth 1 -not -path "$data" -not -path "$data/*" \
  -not -path "$home/.local" -not -path "$home/.local/share")
[ -z "$outside" ] || fail "written outside the data folder: $outside"
bad_mode=$(find "$data" -type f -perm /077)
[ -z "$bad_mode" ] || fail "data files others may read: $bad_mode"

step "scale factor 2: crisp pictures, the console on the screen"
start QT_SCALE_FACTOR=2
login=$(window "ZARN v2.1 - Login") || fail "no sign-in form at scale 2"
read -r x y w h < <(geometry "$login")
[ "$w" = 590 ] && [ "$h" = 356 ] || fail "sign-in form is ${w}x$h at scale 2, not 590x356"
poll 5 import -window root -crop "${w}x$h+$x+$y" +repage "$shots/scale2-login.png" || fail "no screenshot"
# SIGN IN (B_OK) lies at 7,23 and is 50 by 20: on screen it must be the
# picture drawn at twice the size, not the small one enlarged.
import -window root -crop "100x40+$((x + 14))+$((y + 46))" +repage "$work/sign-in.png"
diff_pixels=$(compare -metric AE "$work/sign-in.png" "$prefix/share/zarn/GRAPHICS/login_ok@2x.bmp" null: 2>&1) || true
[ "$diff_pixels" = 0 ] || fail "SIGN IN at scale 2 differs from login_ok@2x.bmp in $diff_pixels pixels"
sign_in "$login" pw1
frame=$(window "ZARN V2.1") || fail "no console at scale 2"
read -r x y w h < <(geometry "$frame")
[ "$w" = 1030 ] && [ "$h" = 900 ] || fail "console is ${w}x$h at scale 2, not 1030x900"
[ $((y + h)) -le 1080 ] && [ $((x + w)) -le 1920 ] || fail "console at $x,$y runs off the 1920x1080 screen"
poll 5 import -window root -crop "${w}x$h+$x+$y" +repage "$shots/scale2-console.png" || fail "no screenshot"
# Memo, the first record keeper button, at 1,129 (104 by 32).
import -window root -crop "208x64+$((x + 2))+$((y + 258))" +repage "$work/memo.png"
diff_pixels=$(compare -metric AE "$work/memo.png" "$prefix/share/zarn/GRAPHICS/memobutton_ltblue@2x.bmp" null: 2>&1) || true
[ "$diff_pixels" = 0 ] || fail "Memo at scale 2 differs from memobutton_ltblue@2x.bmp in $diff_pixels pixels"
# The "LCARS Options" bar, a picture that starts 2 pixels left of the
# console at 64 (its rows 8 to 32 lie free of other controls).
import -window root -crop "1030x50+$x+$((y + 144))" +repage "$work/options.png"
convert "$prefix/share/zarn/GRAPHICS/bar_options@2x.bmp" -crop 1030x50+4+16 +repage "$work/options-drawn.png"
diff_pixels=$(compare -metric AE "$work/options.png" "$work/options-drawn.png" null: 2>&1) || true
[ "$diff_pixels" = 0 ] || fail "the options bar at scale 2 differs from bar_options@2x.bmp in $diff_pixels pixels"
keys "$frame" ctrl+q
keys "$frame" Return
poll 5 ended "$zarn" || fail "program still running after exit at scale 2"

step "a program folder set up and made read-only: its data is copied for the user"
portable=$work/portable
mkdir "$portable"
cp -r "$build/zarn/zarn" "$build/zarn/GRAPHICS" "$build/zarn/SOUNDS" "$build/zarn/help.md" "$portable/"
mkdir "$portable/USERS"
cp "$build"/zarn/USERS/*.def "$portable/USERS/"
cp -r "$data/user.dat" "$data/zarn.set" "$data/USERS/keys" "$portable/"
mv "$portable/keys" "$portable/USERS/"
if [ "$(id -u)" = 0 ]; then chmod -R go-w,a+rX "$portable"; else chmod -R a-w "$portable"; fi
(cd "$portable" && find . -printf '%P %s %T@ %m\n' | sort) >"$work/portable-before"
home=$work/home2
mkdir -p "$home"
[ "$(id -u)" = 0 ] && chown "$uid:$gid" "$home"
data=$home/.local/share/zarn
program=$portable/zarn
start
# The superuser password came along: no first-run question.
login=$(window "ZARN v2.1 - Login") || fail "no sign-in form from the read-only program folder"
hidden "Superuser Password" || fail "the first-run question came although zarn.set was copied"
for f in user.dat zarn.set USERS/memo.def USERS/keys/title.dat USERS/keys/config.dat; do
  cmp -s "$portable/$f" "$data/$f" || fail "$f not copied from the program folder"
done
[ ! -e "$data/GRAPHICS" ] && [ ! -e "$data/SOUNDS" ] && [ ! -e "$data/zarn" ] || fail "artwork or program copied"
sign_in "$login" pw1
frame=$(window "ZARN V2.1") || fail "the copied account does not sign in"
keys "$frame" ctrl+q
keys "$frame" Return
poll 5 ended "$zarn" || fail "program still running after exit"
cmp -s "$portable/user.dat" "$data/user.dat" && fail "the sign-in was not recorded in the user's copy"
(cd "$portable" && find . -printf '%P %s %T@ %m\n' | sort) >"$work/portable-after"
diff "$work/portable-before" "$work/portable-after" || fail "the read-only program folder changed"
echo "installed program passed"
