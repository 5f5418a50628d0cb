#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every libFuzzer target for the given number of seconds each (default 60),
# starting from the committed corpora, with AddressSanitizer and UBSan.
#   bench/fuzz.sh [seconds] [target ...]     targets: compile_score score_file wave_table curve_model
#                                             import_musicxml import_mxl import_midi
# New inputs go to build-fuzz/corpus/<target>; crashes to build-fuzz/crashes/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."
source ./deps.sh
kit_install "${KIT_PACKAGES[@]}" clang libclang-rt-14-dev

seconds="${1:-60}"; shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(compile_score score_file wave_table curve_model
                                       import_musicxml import_mxl import_midi)

if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKIT_FUZZ=ON -DKIT_SANITIZE=ON -DKIT_BENCH=OFF >/dev/null
fi
cmake --build build-fuzz --target $(printf 'fuzz_%s ' "${targets[@]}")

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="detect_leaks=1"
# Leaks inside third-party libraries (libsmf keeps what it allocated for a file it refuses).
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
for t in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$t"; crashes="build-fuzz/crashes/$t"
  mkdir -p "$corpus" "$crashes"
  echo "== $t: ${seconds}s"
  dict=(); [ -f "tests/fuzz/$t.dict" ] && dict=(-dict="tests/fuzz/$t.dict")
  build-fuzz/bin/fuzz_"$t" "$corpus" "tests/fuzz/$t/corpus" "${dict[@]}" -max_total_time="$seconds" \
    -max_len=30000 -timeout=60 -rss_limit_mb=4096 -artifact_prefix="$crashes/" -print_final_stats=1 \
    2>&1 | grep -E '^(#[0-9]+[[:space:]]+(DONE|INITED)|stat::|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' || true
done
