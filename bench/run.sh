#!/usr/bin/env bash
# Runs every benchmark: the in-process figures (zarn-bench) and the
# whole-program figures (start-up and memory) measured in real windows
# under Xvfb against a minimal Qt Widgets program.
# usage: bench/run.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
build=$(cd "$build" && pwd)
# Benchmarks that sync find the sync module in the program folder.
export ZARN_MODULE_DIR="$build/zarn"

# ZARN_BENCH_WINDOW_ONLY=1 runs only the real-window figures below.
if [ -z "${ZARN_BENCH_WINDOW_ONLY:-}" ]; then
  QT_QPA_PLATFORM=offscreen "$build/bench/zarn-bench"
  "$build/bench/zarn-bench-interop"
  "$build/bench/zarn-bench-interop" --window-heap
  QT_QPA_PLATFORM=offscreen "$build/bench/zarn-bench-protection"
  "$build/bench/zarn-bench-search"
  "$build/bench/zarn-bench-sync"
fi

work=$(mktemp -d)
display=""
for n in $(seq 131 170); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

now_ms() { date +%s%3N; }
# Starts $1 and waits until a window titled $2 is visible: the process id
# in $started, the milliseconds it took in $elapsed.
time_to_window() {
  local t0 t1
  t0=$(now_ms)
  "$1" >"${3:-/dev/null}" 2>&1 &
  started=$!
  for _ in $(seq 2000); do
    xdotool search --onlyvisible --name "^$2\$" >/dev/null 2>&1 && break
    sleep 0.005
  done
  t1=$(now_ms)
  elapsed=$((t1 - t0))
}
stop() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }
peak_kb() { grep VmHWM "/proc/$1/status" | awk '{print $2}'; }
resident_kb() { grep VmRSS "/proc/$1/status" | awk '{print $2}'; }
best() { sort -n | head -n 1; }

# A program folder that has been run once: the sign-in form comes next.
cp -r "$build/zarn" "$work/zarn"
mkdir -p "$work/zarn/USERS/bench"
for f in title memo address todo logbook; do cp "$work/zarn/USERS/$f.def" "$work/zarn/USERS/bench/$f.dat"; done
cp "$work/zarn/USERS/conf.def" "$work/zarn/USERS/bench/config.dat"
"$build/bench/zarn-bench" --make-install "$work/zarn" >/dev/null

minimal_times=() zarn_times=()
for _ in 1 2 3 4 5; do
  time_to_window "$build/bench/zarn-bench-minimal" Minimal; minimal_times+=("$elapsed"); stop $started
  time_to_window "$work/zarn/zarn" "ZARN v2.1 - Login"; zarn_times+=("$elapsed"); stop $started
done
m=$(printf '%s\n' "${minimal_times[@]}" | best)
z=$(printf '%s\n' "${zarn_times[@]}" | best)
printf '%-58s%10d ms   floor %10d ms   %5.2fx   goal <= 1.3x\n' "start-up to the sign-in form shown" "$z" "$m" "$(awk -v a="$z" -v b="$m" 'BEGIN{print a/b}')"

# Peak memory: the minimal program with its window shown, and Zarn after
# a sign-in with empty files.
time_to_window "$build/bench/zarn-bench-minimal" Minimal
sleep 0.5; mkb=$(peak_kb $started); mrss=$(resident_kb $started); stop $started
time_to_window "$work/zarn/zarn" "ZARN v2.1 - Login"
zpid=$started
login=$(xdotool search --onlyvisible --name "^ZARN v2.1 - Login\$" | tail -n 1)
xdotool windowfocus "$login" 2>/dev/null || true
xdotool mousemove --window "$login" 100 42 click 1; sleep 0.3
xdotool mousemove --window "$login" 200 113 click 1; sleep 0.2
xdotool type "bench"; xdotool key Return
for _ in $(seq 100); do xdotool search --onlyvisible --name "^ZARN V2.1\$" >/dev/null 2>&1 && break; sleep 0.1; done
xdotool search --onlyvisible --name "^ZARN V2.1\$" >/dev/null 2>&1 || echo "sign-in did not reach the console"
sleep 0.5; zkb=$(peak_kb $zpid); zrss=$(resident_kb $zpid); stop $zpid
printf '%-58s%10d kB   floor %10d kB   %5.2fx   goal <= 1.3x\n' "peak memory after sign-in (empty files)" "$zkb" "$mkb" "$(awk -v a="$zkb" -v b="$mkb" 'BEGIN{print a/b}')"
# The password check is memory-hard on purpose (Argon2id, 64 MiB): it sets
# the peak, and is given back at once. What stays resident shows the rest.
printf '%-58s%10d kB   floor %10d kB   %5.2fx\n' "resident memory after sign-in (empty files)" "$zrss" "$mrss" "$(awk -v a="$zrss" -v b="$mrss" 'BEGIN{print a/b}')"

# Sign-in to the console in its final look, timed from outside: the Return
# that signs in, until the screen stops changing (the console shown, its
# name list and reminders filled), read back from the screen; then the
# resident memory. N contacts and N tasks for the user; medians of 3.
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
declare -A signin_ms signin_kb
# The watcher reads back the console's name list and reminders: the frame
# is placed at (2865, 3195) twips, the list at (1665, 2190) in it and the
# reminders end at (7695, 6405); 15 twips a pixel. Watching only them, not
# the whole screen, keeps the watcher from taking the memory bandwidth
# that the password check of the program it times needs.
lists="302 359 402 281"
# Every run starts from a fresh copy of the filled program folder, as a
# program that was ended properly left it.
for n in 0 10000 100000; do
  rm -rf "$work/filled"
  cp -r "$work/zarn" "$work/filled"
  QT_QPA_PLATFORM=offscreen "$build/bench/zarn-bench" --fill "$n" "$work/filled" >/dev/null 2>&1
  times=() mems=()
  for _ in 1 2 3; do
    rm -rf "$work/zn"
    cp -r "$work/filled" "$work/zn"
    # The copy's data reaches the disk before the run: the sign-in flushes
    # its own files, and on a journaling file system a flush waits for
    # whatever was written before it.
    sync
    time_to_window "$work/zn/zarn" "ZARN v2.1 - Login" "$work/zn.log"
    zpid=$started
    login=$(xdotool search --onlyvisible --name "^ZARN v2.1 - Login\$" | tail -n 1 || true)
    if [ -z "$login" ]; then echo "no sign-in form ($n records):"; cat "$work/zn.log"; stop $zpid; continue; fi
    xdotool windowfocus "$login" 2>/dev/null || true
    xdotool mousemove --window "$login" 100 42 click 1; sleep 0.3
    xdotool mousemove --window "$login" 200 113 click 1; sleep 0.2
    xdotool type "bench"; sleep 0.3
    t0=$(now_ms)
    xdotool key Return
    ms=$("$build/bench/zarn-bench-watch" "$t0" $lists 1500 30000)
    times+=("$ms"); mems+=("$(resident_kb $zpid)")
    stop $zpid
  done
  signin_ms[$n]=$(printf '%s\n' "${times[@]}" | median)
  signin_kb[$n]=$(printf '%s\n' "${mems[@]}" | median)
done
# The password check alone (Argon2id, 64 MiB), best of five: the part of
# every sign-in that is slow on purpose, and how fast this machine is at it.
check=$(QT_QPA_PLATFORM=offscreen "$build/bench/zarn-bench" --password-check 2>/dev/null)
printf '%-58s%10d ms\n' "the password check alone (part of every sign-in)" "$check"
for n in 0 10000 100000; do
  goal=""; [ "$n" = 10000 ] && goal="goal <= 250 ms"; [ "$n" = 100000 ] && goal="goal <= 500 ms"
  printf '%-58s%10d ms   floor %10d ms   %s\n' "sign-in to the console's final look, $n records" "${signin_ms[$n]}" "$m" "$goal"
  printf '%-58s%10d ms\n' "  of which not the password check" "$((signin_ms[$n] - check))"
done
printf '%-58s%10d kB   floor %10d kB   %5.2fx   goal <= 1.5x\n' "resident memory after sign-in, 0 records" "${signin_kb[0]}" "$mrss" "$(awk -v a="${signin_kb[0]}" -v b="$mrss" 'BEGIN{print a/b}')"
printf '%-58s%10d kB   goal <= 81920 kB\n' "resident memory after sign-in, 100000 records" "${signin_kb[100000]}"
printf '%-58s%10.2fx   goal <= 11x\n' "growth 10,000 -> 100,000: sign-in time" "$(awk -v a="${signin_ms[100000]}" -v b="${signin_ms[10000]}" 'BEGIN{print a/b}')"
printf '%-58s%10.2fx   goal <= 11x\n' "growth 10,000 -> 100,000: resident memory" "$(awk -v a="${signin_kb[100000]}" -v b="${signin_kb[10000]}" 'BEGIN{print a/b}')"
