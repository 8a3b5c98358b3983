#!/bin/sh
# Builds the fuzz targets with clang++ in a build tree of their own and runs
# each for FUZZ_SECONDS seconds (default 60) on its seed corpus. New inputs
# go to a scratch corpus in the build tree, never into the repository.
# Fails when a target finds a crash or a broken rule.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${FUZZ_BUILD:-$ROOT/build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-60}
TARGETS="fuzz_text fuzz_draw fuzz_number"

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLESSON_FUZZ=ON -DLESSON_TESTS=OFF -DLESSON_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)" --target $TARGETS

failed=""
for t in $TARGETS; do
  scratch="$BUILD/corpus/$t"
  mkdir -p "$scratch" "$BUILD/artifacts"
  echo "== $t for ${SECONDS_EACH}s"
  if ! "$BUILD/fuzz/$t" -max_total_time="$SECONDS_EACH" -max_len=4096 -timeout=20 \
      -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$t-" \
      "$scratch" "$ROOT/fuzz/corpus/$t"; then
    failed="$failed $t"
  fi
done
if [ -n "$failed" ]; then
  echo "fuzzing failed:$failed (inputs in $BUILD/artifacts)" >&2
  exit 1
fi
