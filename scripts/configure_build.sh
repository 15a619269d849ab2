#!/usr/bin/env bash
# Configures `build`, the tree of the application a user starts (scripts/run.sh), of the
# screenshot gallery and of the benchmarks. Never with tests: a tree with tests builds the
# test hooks into its application, which then answers the QUORVA_TEST_* variables. The
# test command's normal build configures the tree here too, so that what it builds and
# checks is what a user runs. Its libraries compile in batches (QUORVA_UNITY): a third less
# work than one file at a time, where the framework's headers are parsed again for every
# file. Further cmake arguments are passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVA_APP=ON -DQUORVA_TESTS=OFF -DQUORVA_UNITY=ON "$@" >/dev/null
