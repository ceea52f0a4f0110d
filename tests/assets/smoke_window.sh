#!/usr/bin/env bash
# smoke_window.sh PROGRAM_DIR SCREENSHOT_DIR
#
# Starts a fresh copy of the program folder under a private X server and
# checks that the first-run window (the superuser password question) really
# appears on screen; saves a screenshot of it as first-run.png.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 PROGRAM_DIR SCREENSHOT_DIR" >&2
    exit 2
fi
program_dir=$1
shot_dir=$2

for tool in Xvfb xdotool import; do
    if ! command -v "$tool" >/dev/null; then
        echo "smoke_window: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done
if [ ! -x "$program_dir/zarn" ]; then
    echo "smoke_window: no program at $program_dir/zarn (build it first)" >&2
    exit 1
fi

work=$(mktemp -d)
xvfb_pid=
zarn_pid=
cleanup() {
    if [ -n "$zarn_pid" ]; then kill "$zarn_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    if [ -n "$zarn_pid" ]; then wait "$zarn_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then wait "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# A fresh installation: the program, its artwork and sounds, the templates;
# no registry and no superuser password, so the first-run question comes up.
install_dir=$work/zarn
mkdir -p "$install_dir/USERS"
cp "$program_dir/zarn" "$install_dir/"
cp -r "$program_dir/GRAPHICS" "$program_dir/SOUNDS" "$install_dir/"
cp "$program_dir"/USERS/*.def "$install_dir/USERS/"

# A free display: no lock file and no socket. Another run may take the same
# number at the same moment, so a server that does not come up moves us on.
display=
for n in $(seq 90 120); do
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
        continue
    fi
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 50); do
        if [ -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
        display=":$n"
        break
    fi
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
done
if [ -z "$display" ]; then
    echo "smoke_window: could not start Xvfb on any display from :90 to :120" >&2
    exit 1
fi
export DISPLAY=$display

(cd "$install_dir" && QT_QPA_PLATFORM=xcb exec ./zarn) >"$work/zarn.log" 2>&1 &
zarn_pid=$!

# Wait, bounded (about ten seconds), for the window to be mapped.
found=
for _ in $(seq 1 40); do
    if xdotool search --onlyvisible --name "Superuser Password" >/dev/null 2>&1; then
        found=yes
        break
    fi
    if ! kill -0 "$zarn_pid" 2>/dev/null; then
        echo "smoke_window: zarn ended before showing a window; its output:" >&2
        cat "$work/zarn.log" >&2
        exit 1
    fi
    sleep 0.25
done
if [ -z "$found" ]; then
    echo "smoke_window: no \"Superuser Password\" window within ten seconds; zarn's output:" >&2
    cat "$work/zarn.log" >&2
    exit 1
fi

mkdir -p "$shot_dir"
import -window root "$shot_dir/first-run.png"
echo "smoke_window: first-run window shown on $display; screenshot $shot_dir/first-run.png"
