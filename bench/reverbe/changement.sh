#!/bin/sh
# Instructions of the engine's block that gets new settings (Size and Decay switched
# every ten blocks) and of the block right after it, under callgrind (stable across
# runs, unlike timings), per type; the difference is what the new settings cost.
# Usage, from the source folder after building the target pire_bloc:
#   bench/reverbe/changement.sh [build folder, default build]
set -e
construction=${1:-build}
sortie=$(mktemp -d)
trap 'rm -rf "$sortie"' EXIT
for type in 0 1 2 3; do
    ligne="type $type:"
    for quoi in changement suivant; do
        valgrind --tool=callgrind --callgrind-out-file="$sortie/cg" --toggle-collect="$quoi*" \
            "$construction/bench/reverbe/pire_bloc" $type 30:70 1.5:3 10 1 3 > /dev/null 2>&1
        total=$(grep -E '^(summary|totals):' "$sortie/cg" | head -1 | awk '{print $2}')
        # Blocks 0, 10, 20... get new settings; 1, 11, 21... follow them: 57 each in 3 s.
        ligne="$ligne $quoi $((total / 57))"
    done
    echo "$ligne instructions per block"
done
