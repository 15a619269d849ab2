#!/usr/bin/env bash
# Builds the application's Debian package, build/quorva_<version>_amd64.deb, from `build`,
# the tree of the application a user starts (scripts/configure_build.sh: never with tests),
# with CPack: the version is the one the Version dialog shows, the programs are stripped,
# and Depends is computed by dpkg-shlibdeps from what the program and its web view helper
# link. Further arguments go to scripts/configure_build.sh. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/configure_build.sh "$@"
cmake --build build --target Quorva quorva-webview -j "$(nproc)"
scripts/check_no_test_hooks.sh build/app/Quorva >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
# A package of an earlier version left in the tree would be taken for this one's.
rm -f build/quorva_*.deb
(cd build && cpack -G DEB >/dev/null)
package=build/quorva_${version}_amd64.deb
[[ -f "$package" ]] || { echo "CPack wrote no $package" >&2; exit 1; }
echo "$package"
