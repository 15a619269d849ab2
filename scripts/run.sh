#!/usr/bin/env bash
# Builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
scripts/configure_build.sh
cmake --build build --target Quorva -j "$jobs"
exec build/app/Quorva "$@"
