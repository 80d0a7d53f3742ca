#!/usr/bin/env bash
# Runs ctest presets while the machine is kept busy, to show that no test
# depends on how fast the machine is: CPU hogs (by default five a core) and
# a disk writer that syncs every file it writes, all at the tests' own
# priority.  Everything ends by the time given, and the script ends its
# load itself on any exit (Ctrl-C included).
#
#   scripts/test_under_load.sh [--hogs N] [--no-disk] [--minutes M] [--runs R]
#                              [PRESET...] [-- CTEST_ARGUMENTS...]
#   scripts/test_under_load.sh [--hogs N] [--no-disk] [--minutes M] [--runs R]
#                              --command 'COMMAND'
#
# PRESET is host, pc, emu, sanitize or arm64 (default: each of these whose
# build tree exists); every preset runs R times (default 1), one after the
# other.  --command runs a command of its own instead (./test.sh, say).
# The disk writer writes files of 1 GiB in $TMPDIR (else /tmp), where the
# tests keep their files, and only while 4 GiB are free there.  Build the
# trees first (./test.sh, or scripts/build.sh host pc arm emu sanitize
# arm64).
set -euo pipefail
cd "$(dirname "$0")/.."

hogs=$(( 5 * $(nproc) ))
disk=1
minutes=240
runs=1
command=""
presets=()
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --hogs) hogs=$2; shift 2 ;;
    --no-disk) disk=0; shift ;;
    --minutes) minutes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --command) command=$2; shift 2 ;;
    --) shift; ctest_args=("$@"); break ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    -*) echo "test_under_load.sh: unknown option $1" >&2; exit 2 ;;
    *) presets+=("$1"); shift ;;
  esac
done
if [ -n "$command" ]; then
  presets=(command)
elif [ ${#presets[@]} -eq 0 ]; then
  for p in host pc emu sanitize arm64; do
    [ -f "build/$p/CTestTestfile.cmake" ] && presets+=("$p")
  done
fi
if [ ${#presets[@]} -eq 0 ]; then
  echo "test_under_load.sh: no build tree to test; build them first (scripts/build.sh host pc ...)" >&2
  exit 2
fi

seconds=$(( minutes * 60 ))
deadline=$(( SECONDS + seconds ))
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velm-load.XXXXXX")
load_pids=()
end_load() {
  # Each was started here (the tests too, when a signal ends the script);
  # timeout passes the signal on to what it runs.
  for pid in "${load_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${load_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  load_pids=()
  rm -rf "$scratch"
}
trap end_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for _ in $(seq "$hogs"); do
  timeout "$seconds" yes >/dev/null &
  load_pids+=($!)
done
if [ "$disk" = 1 ]; then
  timeout "$seconds" bash -c '
    while :; do
      free=$(df -Pk "$1" | awk "NR == 2 { print \$4 }")
      if [ "$free" -lt $(( 4 * 1024 * 1024 )) ]; then sleep 10; continue; fi
      dd if=/dev/zero of="$1/disk-load" bs=1M count=1024 conv=fsync status=none || true
      rm -f "$1/disk-load"
    done' disk-load "$scratch" &
  load_pids+=($!)
fi
echo "load: $hogs CPU hogs$( [ "$disk" = 1 ] && echo " and a disk writer in $scratch"), for at most $minutes minutes"

failed=0
summary=()
for run in $(seq "$runs"); do
  for preset in "${presets[@]}"; do
    left=$(( deadline - SECONDS ))
    if [ "$left" -le 0 ]; then
      summary+=("$preset, run $run: not run, out of time")
      failed=1
      continue
    fi
    if [ -n "$command" ]; then
      what=$command
    else
      what="ctest --preset $preset ${ctest_args[*]}"
    fi
    echo "=== $what (run $run of $runs; load average $(cut -d' ' -f1-3 /proc/loadavg))"
    start=$SECONDS
    # In the background, so that a signal to this script is taken at once.
    if [ -n "$command" ]; then
      timeout "$left" bash -c "$command" &
    else
      timeout "$left" ctest --preset "$preset" "${ctest_args[@]}" &
    fi
    load_pids+=($!)
    if wait "$!"; then
      result=passed
    else
      result="FAILED (exit $?)"
      failed=1
    fi
    summary+=("$what, run $run: $result in $(( SECONDS - start )) s")
  done
done
echo "=== under load ($hogs CPU hogs$( [ "$disk" = 1 ] && echo ", a disk writer")):"
printf '  %s\n' "${summary[@]}"
exit "$failed"
