#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build-fuzz/ and runs
# each one for the given number of seconds, one after the other.
#
#   tools/fuzz.sh [seconds] [target...]     (default: 60 s, every target)
#
# Targets: po_reader probe_judge reply_parser voltage_text settings_file settings_rules
# rfc2217_codec. The grown corpus
# stays in build-fuzz/corpus/<target>/ between runs; the seeds come from
# fuzz/corpus/<target>/ (and i18n/catalogs/ for po_reader). An input that
# breaks a target is written to build-fuzz/artifacts/<target>/; the script
# then shows it and ends with a failure. Keep every such input as a
# regression case: copy it into fuzz/corpus/<target>/ (tst_fuzzcorpus replays
# it in the ordinary suite) and add a plain test of the behaviour.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
all_targets=(po_reader probe_judge reply_parser voltage_text settings_file settings_rules
  rfc2217_codec)

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: $0 [seconds] [target...]   targets: ${all_targets[*]}" >&2
  exit 2
fi
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  if [[ ! " ${all_targets[*]} " =~ " $t " ]]; then
    echo "unknown target '$t'; targets: ${all_targets[*]}" >&2
    exit 2
  fi
done

"$top/tools/setup-debian.sh"

build="$top/build-fuzz"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DQUELLIN_FUZZ=ON \
  -DQUELLIN_BUILD_TESTS=OFF -DQUELLIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz-targets

# Reports of the sanitizers that the targets are built with: stop at the
# first, with a stack. Leaks count as failures too.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"

failed=0
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  log="$build/logs/$t.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  seeds=("$top/fuzz/corpus/$t")
  [ "$t" = po_reader ] && seeds+=("$top/i18n/catalogs")
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$artifacts/")
  [ -f "$top/fuzz/dict/$t.dict" ] && options+=(-dict="$top/fuzz/dict/$t.dict")
  # The target ignores longer inputs: no time spent on them.
  [ "$t" = probe_judge ] && options+=(-max_len=1024)

  stamp=$(mktemp)
  echo "== $t: ${seconds} s (log: $log)"
  status=0
  "$build/fuzz/fuzz_$t" "${options[@]}" "$work" "${seeds[@]}" >"$log" 2>&1 || status=$?

  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  # The last status line: #N DONE cov: ... corp: files/size ...
  coverage=$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [^ ]+' || true)
  mapfile -t found < <(find "$artifacts" -type f -newer "$stamp" | sort)
  rm -f "$stamp"
  echo "   executions: ${executions:-?} (${rate:-?}/s), ${coverage:-no coverage line}"
  if [ ${#found[@]} -gt 0 ] || [ "$status" -ne 0 ]; then
    failed=1
    echo "   FAILED (exit status $status), inputs that broke it: ${#found[@]}"
    for f in "${found[@]}"; do echo "     $f"; done
    grep -E 'fuzz check failed|ERROR: |runtime error|SUMMARY' "$log" | head -5 | sed 's/^/     /'
  else
    echo "   no crash, hang or failed check"
  fi
done
exit $failed
