#!/usr/bin/env bash
# Builds everything and runs every test: the application and benchmarks in the normal
# build and the Debian package made from it, the whole suite with AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests with ThreadSanitizer, and each fuzz target
# for a bounded time. Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
# The sanitizer trees (clang) precompile the framework's headers: a clean clone has no
# compiler cache to draw on, and clang spends most of each file's time in those headers.
# QUORVA_PCH=OFF keeps a warm cache shared between trees instead. The normal tree (gcc)
# never does: gcc took half as long again with them.
pch=${QUORVA_PCH:-ON}
fuzz_seconds=${QUORVA_FUZZ_SECONDS:-60}
start=$(date +%s)

# Each stage's heading, with the time the one before it took.
stage_start=$start
stage() {
    local now
    now=$(date +%s)
    [ "$now" -eq "$start" ] || echo "   (stage took $(( now - stage_start )) s)"
    stage_start=$now
    echo "== $*"
}

# GUI code needs a display; give it a virtual one when there is none.
run_headless() {
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    else
        "$@"
    fi
}

# The normal build compiles the application, the benchmarks and the screenshot tool with
# warnings as errors, in the tree and configuration of the application a user starts
# (scripts/configure_build.sh, as scripts/run.sh), which must hold none of the test hooks.
# Its tests are not built: every test runs in the sanitizer build below, and compiling the
# test files a second time, with optimisation, and running them took a fifth of a two-core
# run.
normal_build() {
    scripts/configure_build.sh -DQUORVA_WERROR=ON -DQUORVA_PCH=OFF -DQUORVA_BENCH=ON
    cmake --build build -j "$jobs"
    scripts/check_no_test_hooks.sh build/app/Quorva
}
# The Debian package of that build, made as scripts/package.sh makes it for a user, from the
# programs the normal build has just made. Its test starts the unpacked program, which must
# not wait at the lowest priority: it runs beside the fuzzers (below).
package_build() {
    scripts/package.sh -DQUORVA_WERROR=ON -DQUORVA_PCH=OFF -DQUORVA_BENCH=ON
}

# The files that hold test hooks compile one way with tests and another without; the hook
# classes themselves (Source/App/TestHooks/) only with tests. The sanitizer builds compile
# them with clang and tests, the normal build what is left of them with gcc and without.
# The two other ways are checked here on those files alone, a few files and not two more
# builds: with clang and without tests (clang, unlike gcc, warns of private fields that only
# a hook used), and with gcc and tests.
hooked_files() {
    local file
    while IFS= read -r file; do
        # Without tests the hook classes are no part of the build.
        if [ "$1" = without ] && [[ $file == Source/App/TestHooks/* ]]; then
            continue
        fi
        echo "$PWD/$file^"
    done < <(grep -rl --include='*.cpp' 'QUORVA_TEST_HOOKS' Source | sort)
}
hooked_files_without_tests_clang() {
    local hooked
    CC=clang CXX=clang++ cmake -S . -B build-clang-notests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVA_WERROR=ON -DQUORVA_PCH=OFF \
        -DQUORVA_APP=OFF -DQUORVA_BENCH=OFF -DQUORVA_TESTS=OFF >/dev/null
    mapfile -t hooked < <(hooked_files without)
    cmake --build build-clang-notests -j "$jobs" -- "${hooked[@]}"
}
hooked_files_with_tests_gcc() {
    local hooked
    cmake -S . -B build-gcc-hooks -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVA_WERROR=ON -DQUORVA_PCH=OFF \
        -DQUORVA_APP=OFF -DQUORVA_BENCH=OFF -DQUORVA_TESTS=ON -DQUORVA_FUZZ=OFF >/dev/null
    mapfile -t hooked < <(hooked_files with)
    cmake --build build-gcc-hooks -j "$jobs" -- "${hooked[@]}"
}

# A sanitizer's report needs the file and line of each frame, not the variables: line tables
# alone took an eighth off the compile of a test file, and more off the links.
sanitizer_debug_info=(-DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only)

# Test-name prefixes of the tests that exercise our threads; extend as areas are added.
tsan_tests='ThreadSafeBroadcaster|HttpTransfer|QuitSignals|Tonewright|PatchTransfer|PatchReplies|Vfm|Server|DeviceFacts|MessageThreadWait|MessageThreadPosts|CommandEngine|CommandManager|SyncEvent|MidiManager|VelkDevice|VirtualPedal|GuiTest\.SettingsClosing|GuiTest\.ProgressDialogClosed|AppTest|MainContentStates|NewVersionNotice|IRList|IRProgress|PatchEditing|Tuner\.|ShellWindows|DeviceSettings|EffectPool|EffectList|Clipboard\.|EffectPicker\.|PatchUndoActions|PatchPool|EffectPedalOnPedal|PatchPage|OverviewWithClipboard\.|NewsArchive|NewsPage\.|WebViewTest\.|EditorPage|PageSwitch|XEventQueue|NavBarEmulation|RecordReaders|EndToEnd\.TheQuitThread|EndToEnd\.XEvents'
# Only the test files that define one of those tests are compiled here, and only those
# tests are registered with ctest (cmake/SuiteTests.cmake). The application is built for the
# end-to-end test of the quit's last steps, whose race needs ThreadSanitizer to show.
tsan_build() {
    CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug "${sanitizer_debug_info[@]}" -DQUORVA_WERROR=ON -DQUORVA_PCH="$pch" \
        -DQUORVA_TSAN=ON -DQUORVA_BENCH=OFF -DQUORVA_APP=ON -DQUORVA_TESTS=ON "-DQUORVA_TEST_NAMES=$tsan_tests" >/dev/null
    cmake --build build-tsan -j "$jobs"
}

# The sanitizer tests wait much of their time: for the application to start and quit, for
# windows, servers and the virtual pedal. The builds they do not need run beside them at the
# lowest priority, on what the tests leave idle, instead of before and after them: the tests
# wait for events, never for a machine with room, and take the cores whenever they want them.
# Two lines of builds run side by side: the ThreadSanitizer build, so that its tests can
# start as soon as the sanitizer tests have ended, and the others (the normal build, its
# package and the files with test hooks), which go on beside the ThreadSanitizer tests, as those too leave a
# core idle part of the time. Each line's output goes to a log of its own, shown in full once
# the line has ended.
builds_beside_tests() { # <build>...
    local name started
    renice -n 19 -p "$BASHPID" >/dev/null
    for name in "$@"; do
        started=$(date +%s)
        echo "-- $name"
        "$name"
        echo "   ($name took $(( $(date +%s) - started )) s)"
    done
}
# Waits for a line of builds started beside the tests and shows its log; fails as it did.
end_of_builds() { # <pid> <log>
    local status=0
    wait "$1" || status=$?
    cat "$2"
    rm -f "$2"
    return "$status"
}

stage "Sanitizer build (ASan + UBSan, with the fuzz targets)"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug "${sanitizer_debug_info[@]}" -DQUORVA_WERROR=ON -DQUORVA_PCH="$pch" \
    -DQUORVA_SANITIZE=ON -DQUORVA_FUZZ=ON -DQUORVA_BENCH=OFF -DQUORVA_APP=ON -DQUORVA_TESTS=ON -DQUORVA_TEST_NAMES= >/dev/null
cmake --build build-asan -j "$jobs"

stage "Tests (sanitizer build), beside the ThreadSanitizer build, the normal build and the files with test hooks"
tsan_build_log=$(mktemp)
other_builds_log=$(mktemp)
trap 'rm -f "$tsan_build_log" "$other_builds_log"' EXIT
builds_beside_tests tsan_build >"$tsan_build_log" 2>&1 &
tsan_build_pid=$!
builds_beside_tests normal_build package_build hooked_files_without_tests_clang hooked_files_with_tests_gcc >"$other_builds_log" 2>&1 &
other_builds_pid=$!
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"
tests_status=0
run_headless ctest --test-dir build-asan --output-on-failure -j "$jobs" || tests_status=$?
stage "The rest of the ThreadSanitizer build, beside the normal build and the files with test hooks"
tsan_build_status=0
end_of_builds "$tsan_build_pid" "$tsan_build_log" || tsan_build_status=$?
if [ "$tests_status" -ne 0 ] || [ "$tsan_build_status" -ne 0 ]; then
    # Nothing of ours is left running: the other line of builds ends first, its log shown.
    end_of_builds "$other_builds_pid" "$other_builds_log" || true
    [ "$tests_status" -eq 0 ] || echo "the sanitizer tests failed"
    [ "$tsan_build_status" -eq 0 ] || echo "the ThreadSanitizer build failed"
    exit 1
fi

stage "Tests (ThreadSanitizer build), beside the rest of the normal build and the files with test hooks"
# JUCE is built without instrumentation, so ThreadSanitizer cannot see how its timer thread
# is joined when the message manager shuts down; scripts/tsan.supp names that one report.
# With the kernel's full address randomisation, ThreadSanitizer's fixed shadow layout can
# collide with where the program was mapped and abort at start; setarch -R runs it without.
# Half as many at once as there are cores, for memory: a process under ThreadSanitizer takes
# several times its usual share. At least two: the tests wait for events, not for a machine
# with room, and one at a time left a two-core machine half idle through this stage.
tsan_jobs=$(( jobs > 3 ? jobs / 2 : 2 ))
tsan_tests_status=0
TSAN_OPTIONS="halt_on_error=1:suppressions=$PWD/scripts/tsan.supp" run_headless setarch "$(uname -m)" -R ctest --test-dir build-tsan --output-on-failure -j "$tsan_jobs" || tsan_tests_status=$?
stage "The rest of the normal build and the files with test hooks"
other_builds_status=0
end_of_builds "$other_builds_pid" "$other_builds_log" || other_builds_status=$?
[ "$tsan_tests_status" -eq 0 ] || { echo "the ThreadSanitizer tests failed"; exit 1; }
[ "$other_builds_status" -eq 0 ] || { echo "a build beside the tests failed"; exit 1; }

stage "Fuzzing, ${fuzz_seconds} s per target, beside the test of the Debian package"
fuzz_dir=build-asan/fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The package as a user meets it: its files and dependencies, and its program started
# unpacked (screenshots in build/package-test/). The fuzzers run for a fixed time, so the
# test lengthens this stage only by what it outlasts them.
packages=(build/quorva_*_amd64.deb)
Tests/EndToEnd/unpacked_package.sh "${packages[0]}" build/package-test >"$work/package-test.log" 2>&1 &
package_test_pid=$!
pids=()
names=()
for target in "$fuzz_dir"/*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus="$work/$name"
    mkdir -p "$corpus"
    if [ -d "Fuzz/corpus/$name" ]; then
        cp -r "Fuzz/corpus/$name/." "$corpus/"
    fi
    # Inputs as large as real module files and icons (64 KB), not libFuzzer's default 4 KB.
    "$target" "$corpus" -max_total_time="$fuzz_seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$work/$name-" >"$work/$name.log" 2>&1 &
    pids+=($!)
    names+=("$name")
done
fuzz_failed=0
for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
        echo "fuzz ${names[$i]}: no finding ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/${names[$i]}.log" | grep -o '[0-9]*$') runs)"
    else
        echo "fuzz ${names[$i]}: FAILED"
        tail -n 60 "$work/${names[$i]}.log"
        fuzz_failed=1
    fi
done
package_test_status=0
wait "$package_test_pid" || package_test_status=$?
cat "$work/package-test.log"
[ "$fuzz_failed" -eq 0 ] || exit 1
[ "$package_test_status" -eq 0 ] || { echo "the Debian package's test failed"; exit 1; }

stage "All tests passed in $(( $(date +%s) - start )) s"
