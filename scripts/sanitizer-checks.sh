#!/usr/bin/env bash
# The sanitizer half of the test command:
#  - build-asan (clang, AddressSanitizer + UndefinedBehaviorSanitizer, libFuzzer coverage):
#    the engine and state tests, then each fuzzer for a bounded time from its seed corpus;
#  - build-tsan (clang, ThreadSanitizer): the concurrency stress tests.
# Any sanitizer report, crash or leak fails the run.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
# Five targets: 40 s each keeps the stage as long as three at 60 s were.
fuzz_seconds=${KOR_FUZZ_SECONDS:-40}

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

configure()
{
    local tree=$1; shift
    if [ ! -f "$root/$tree/build.ninja" ]; then
        CC=clang CXX=clang++ cmake -S "$root" -B "$root/$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DKOR_BUILD_BENCHMARKS=OFF "$@"
    fi
}

suppressions="$root/tests/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$suppressions/ubsan.supp"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: engine and state tests"
configure build-asan -DKOR_SANITIZER=address -DKOR_FUZZ=ON
cmake --build "$root/build-asan" -- gostrel_tests velmora_tests fuzz_gostrel_state fuzz_velmora_state fuzz_velmora_vst2_chunk \
    fuzz_settings_file fuzz_vst3_layers
(cd "$root/build-asan" && tests/compressor/gostrel_tests && tests/reverb/velmora_tests)

echo "== libFuzzer: ${fuzz_seconds} s per target"
for target in gostrel_state velmora_state velmora_vst2_chunk settings_file vst3_layers; do
    seeds="$root/tests/fuzz/corpus/${target%%_*}"
    work="$root/build-asan/fuzz-corpus/$target"
    mkdir -p "$work"
    report="$root/build-asan/fuzz-$target.log"
    # -timeout turns an input that takes seconds (a hang) into a failure with its artefact;
    # -max_len lets inputs grow past the readers' size limit. JUCE's XML reader grows a long
    # attribute value one entity at a time; under AddressSanitizer's quarantine the seed with
    # 100 000 nested levels in a settings value peaks at 2.2 GB (10 MB without it), so the
    # memory limit is twice libFuzzer's default.
    if ! (cd "$root/build-asan" && "./tests/fuzz/fuzz_$target" -max_total_time="$fuzz_seconds" -timeout=10 \
            -rss_limit_mb=4096 -max_len=1500000 -print_final_stats=1 -artifact_prefix="$root/build-asan/fuzz-crash-$target-" \
            "$work" "$seeds" >"$report" 2>&1); then
        cat "$report"
        echo "FAIL: fuzzer $target found a fault (whole report above, artefact in build-asan/fuzz-crash-$target-*)"
        exit 1
    fi
    tail -12 "$report"
done

echo "== ThreadSanitizer: concurrency stress tests"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"
configure build-tsan -DKOR_SANITIZER=thread
cmake --build "$root/build-tsan" -- gostrel_stress_tests velmora_stress_tests
(cd "$root/build-tsan" && tests/stress/gostrel_stress_tests --gtest_filter='*Concurrency*' \
    && tests/stress/velmora_stress_tests --gtest_filter='*Concurrency*')

echo "== sanitizer checks passed"
