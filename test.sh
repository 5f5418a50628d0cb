#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Build the test build (AddressSanitizer + UndefinedBehaviorSanitizer) and run every test.
set -euo pipefail
cd "$(dirname "$0")"
source ./deps.sh
kit_install "${KIT_PACKAGES[@]}" "${KIT_TEST_PACKAGES[@]}"
if [ ! -f build-test/build.ninja ]; then
  # The benchmarks are measured in a Release build (build/): the test build leaves them out.
  cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIT_SANITIZE=ON -DKIT_BENCH=OFF >/dev/null
fi
cmake --build build-test
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd build-test
ctest --output-on-failure -j2 "$@"
