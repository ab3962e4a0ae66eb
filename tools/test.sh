#!/usr/bin/env bash
# Builds and runs the test suite in four stages, each in a build dir of its own:
#
#   plain  the whole suite in the ordinary build (build/), first, so that a
#          plain failure shows fast; the Debian package test (label
#          "package") runs here only;
#   asan   the whole suite under AddressSanitizer, LeakSanitizer and
#          UndefinedBehaviorSanitizer (build-asan/, the default compiler),
#          but the package test, which a sanitizer build does not register;
#   tsan   the link, search-thread and session tests (ctest labels "link" and
#          "session", the tests of tests/link and tests/session) under
#          ThreadSanitizer (build-tsan/, clang);
#   windows  the Windows build of tools/windows.sh (build-windows/: its zip and
#          installer) under Wine: the tests of tests/windows (label
#          "windows", built in build-wine/), against the simulated controller
#          behind a real ser2net on 127.0.0.1. Needs root (Wine runs in a mount
#          namespace of its own, whose /dev has no serial port).
#
#   tools/test.sh [plain|asan|tsan|windows]...   (default: all four, in this order)
#
# Any failed test and any sanitizer report fails the run. Extra ctest
# arguments can be passed in CTEST_ARGS (e.g. CTEST_ARGS="-R search").
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(plain asan tsan windows)
setup_args=()
for s in "${stages[@]}"; do
  case "$s" in
    plain | asan | tsan) ;;
    windows) setup_args=(--windows) ;;
    *) echo "usage: $0 [plain|asan|tsan|windows]..." >&2; exit 2 ;;
  esac
done

"$top/tools/setup-debian.sh" "${setup_args[@]}"

export QT_QPA_PLATFORM=offscreen
read -r -a ctest_args <<<"${CTEST_ARGS:-}"
supp="$top/tools/sanitizers"

stage() {
  echo
  echo "==== $1"
}

run_plain() {
  stage "ordinary build: whole suite"
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$top/build"
  ctest --test-dir "$top/build" --output-on-failure -j2 "${ctest_args[@]}"
}

run_asan() {
  stage "AddressSanitizer + UndefinedBehaviorSanitizer: whole suite"
  cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUELLIN_SANITIZE=ON -DQUELLIN_BUILD_BENCH=OFF
  cmake --build "$top/build-asan"
  # Stop at the first report with a failure; check leaks at exit (Qt leaks
  # nothing at exit on the offscreen platform, so no leak is suppressed).
  # Qt's own crash handler stays out of the way of the sanitizer's report.
  ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    QTEST_DISABLE_CRASH_HANDLER=1 \
    ctest --test-dir "$top/build-asan" --output-on-failure -j2 "${ctest_args[@]}"
}

run_tsan() {
  stage "ThreadSanitizer: link, search-thread and session tests"
  # clang names lambdas after the function they stand in, which the
  # suppressions rely on (tools/sanitizers/tsan.supp says why).
  cmake -S "$top" -B "$top/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DQUELLIN_TSAN=ON -DQUELLIN_BUILD_BENCH=OFF
  cmake --build "$top/build-tsan" --target tests-link tests-session
  # Every race is listed, then the test ends with exit code 66.
  # ignore_noninstrumented_modules: Qt is not built with ThreadSanitizer.
  TSAN_OPTIONS="halt_on_error=0:exitcode=66:ignore_noninstrumented_modules=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp" \
    QTEST_DISABLE_CRASH_HANDLER=1 \
    ctest --test-dir "$top/build-tsan" -L '^(link|session)$' --output-on-failure -j2 "${ctest_args[@]}"
}

run_windows() {
  stage "Windows build under Wine: tests/windows"
  # Every failure here is a failure of the stage: a Qt that does not build,
  # a Wine that does not start, a test that finds no zip.
  root=()
  [ "$(id -u)" -ne 0 ] && root=(sudo --preserve-env=CTEST_ARGS)
  "${root[@]}" "$top/tools/windows.sh"
  cmake -S "$top" -B "$top/build-wine" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUELLIN_WINE_TESTS=ON -DQUELLIN_BUILD_BENCH=OFF -DQUELLIN_FUZZ_CORPUS=OFF
  cmake --build "$top/build-wine" --target tests-windows
  "${root[@]}" ctest --test-dir "$top/build-wine" -L '^windows$' --no-tests=error \
    --output-on-failure -j2 "${ctest_args[@]}"
}

for s in "${stages[@]}"; do
  "run_$s"
done
echo
echo "==== all passed: ${stages[*]}"
