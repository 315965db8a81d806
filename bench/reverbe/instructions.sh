#!/bin/sh
# Instructions per stereo frame of Moteur::traiter under callgrind (stable across runs,
# unlike timings on a shared machine). Usage, from the source folder after building
# the target rendu_fixe:
#   bench/reverbe/instructions.sh [build folder, default build]
# Each case renders 2.5 s of 48 kHz stereo at block 256 (120000 frames).
set -e
construction=${1:-build}
programme=$construction/bench/reverbe/rendu_fixe
sortie=$(mktemp -d)
trap 'rm -rf "$sortie"' EXIT
for cas in "0" "1" "2" "3" "1 silence" "2 silence" "2 balayage"; do
    valgrind --tool=callgrind --callgrind-out-file="$sortie/cg" \
        --toggle-collect='reverbe::Moteur::traiter*' $programme $cas > /dev/null 2>&1
    total=$(grep -E '^(summary|totals):' "$sortie/cg" | head -1 | awk '{print $2}')
    echo "type $cas: $((total / 120000)) instructions per frame"
done
