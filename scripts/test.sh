#!/usr/bin/env bash
# Builds everything and runs every test: the page's tests, the unit, integration and window
# tests, then the unit and integration tests again under AddressSanitizer + UBSan and under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

if [ -f ui/package.json ]; then
  echo "== page tests"
  # The same install step as the page's build, so the build below does not install again.
  cmake -DUI_DIR="$PWD/ui" -DNPM="$(command -v npm)" -P cmake/install_page_modules.cmake
  (cd ui && npm test)
fi

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
echo "== tests"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 900)

echo "== sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZANTRA_SANITIZE=ON \
  -DZANTRA_BUILD_SHELL=OFF -DZANTRA_BUILD_UI=OFF -DZANTRA_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
echo "== sanitizer tests"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -L 'unit|integration' --timeout 900)

echo "== thread sanitizer build"
# Only the test programs (and the keep-awake helper they run): no window, page,
# benchmarks or fuzzers.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZANTRA_TSAN=ON \
  -DZANTRA_BUILD_SHELL=OFF -DZANTRA_BUILD_UI=OFF -DZANTRA_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target zantra_unit_tests zantra_integration_tests zantra_freed_memory_tests
echo "== thread sanitizer tests"
# Any report outside the named system libraries of tests/tsan.supp ends its test program
# with a failure.
(cd build-tsan && TSAN_OPTIONS="suppressions=$PWD/../tests/tsan.supp halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
  ctest --output-on-failure -j "$jobs" -L 'unit|integration' --timeout 900)
