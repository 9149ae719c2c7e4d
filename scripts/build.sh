#!/usr/bin/env bash
# Configures and builds one of Clipvane's build folders:
#   scripts/build.sh run        build/clipvane alone (what run.sh starts)
#   scripts/build.sh test       build/ with the unit and end-to-end tests and
#                               the benchmarks (build/bench/*_bench)
#   scripts/build.sh sanitize   build-sanitize/: the unit tests and the fuzz
#                               targets under ASan and UBSan, built with clang
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

case "${1:-run}" in
  run)
    # Test options a former ./test.sh left in the cache stay as they are;
    # only the program is built either way.
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j"$jobs" --target clipvane
    ;;
  test)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCLIPVANE_BUILD_TESTS=ON -DCLIPVANE_BUILD_BENCHMARKS=ON >/dev/null
    cmake --build build -j"$jobs"
    ;;
  sanitize)
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ -DCLIPVANE_SANITIZE=ON -DCLIPVANE_BUILD_TESTS=ON >/dev/null
    cmake --build build-sanitize -j"$jobs"
    ;;
  *)
    echo "usage: $0 [run|test|sanitize]" >&2
    exit 2
    ;;
esac
