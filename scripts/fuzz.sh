#!/bin/sh
# Builds the libFuzzer targets with clang (both sanitizers on) in build-fuzz/ and runs each
# for a bounded time, FUZZ_SECONDS (default 20), from its seed corpus in fuzz/corpus/.
# New inputs go to a scratch folder, so the corpus in the repository stays as it is.
# A target that crashes or breaks a property leaves its input in build-fuzz/crashes/;
# copy it into the target's corpus folder and it becomes a test case of the suite.
set -e
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVOSTRAND_FUZZ=ON -DVOSTRAND_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_linefile fuzz_options fuzz_pass fuzz_probe \
  fuzz_nodes

root=$(pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p build-fuzz/crashes
status=0
for target in linefile options pass probe nodes; do
  mkdir -p "$scratch/$target"
  log="$scratch/$target.log"
  # The targets work in a temporary folder of their own; run them from the scratch folder.
  if (cd "$scratch" && "$root/build-fuzz/fuzz_$target" -max_total_time="$seconds" \
        -artifact_prefix="$root/build-fuzz/crashes/$target-" \
        "$scratch/$target" "$root/fuzz/corpus/$target" >"$log" 2>&1); then
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log")
    echo "fuzz_$target: ${runs:-?} runs in ${seconds} s, no failure"
  else
    echo "fuzz_$target: FAILED" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit $status
