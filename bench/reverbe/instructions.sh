#!/bin/sh
# Instructions per stereo frame of Moteur::traiter under callgrind (stable across runs,
# unlike timings on a shared machine), 48 kHz, block 256. Usage, from the source folder
# after building the targets rendu_fixe and rendu_fixe_portable:
#   bench/reverbe/instructions.sh [build folder, default build]
# Cases (see rendu_fixe.cpp): each type on music; Hall's tail ringing out; Hall's
# silence long after the tail; Hall with Size swept; then the types again on the
# other builds of the sample path (AVX2 without FMA, portable) and on the engine built
# without its x86-64 variants.
set -e
construction=${1:-build}
sortie=$(mktemp -d)
trap 'rm -rf "$sortie"' EXIT
compter() {
    programme=$construction/bench/reverbe/$1
    shift
    valgrind --tool=callgrind --callgrind-out-file="$sortie/cg" --toggle-collect='mesurer*' \
        "$programme" "$@" > "$sortie/texte" 2>&1
    total=$(grep -E '^(summary|totals):' "$sortie/cg" | head -1 | awk '{print $2}')
    trames=$(awk '/^trames/ {print $2}' "$sortie/texte")
    chemin=$(awk '/^chemin/ {print $2}' "$sortie/texte")
    echo "type $*: $((total / trames)) instructions per frame ($chemin)"
}
for cas in "0" "1" "2" "3" "2 queue" "2 silence" "2 balayage"; do
    # shellcheck disable=SC2086
    compter rendu_fixe $cas
done
# The other builds of the sample path this processor can run (NIMBRA_CHEMIN), then
# the engine built without its x86-64 variants.
for chemin in avx2 portable; do
    for cas in "0" "1" "2" "3"; do
        NIMBRA_CHEMIN=$chemin compter rendu_fixe $cas 2> /dev/null || true
    done
done
for cas in "0" "1" "2" "3"; do
    compter rendu_fixe_portable $cas
done
