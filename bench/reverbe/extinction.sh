#!/bin/sh
# How soon silence becomes cheap: callgrind instructions of Moteur::traiter for Hall with
# Decay 4 s, 48 kHz stereo, block 256, over 4 s of noise then 60 s of silence, against
# the same settings over 64 s of noise, and their ratio. Also prints when the burst's
# output last reached -150 dBFS and -200 dBFS and when it became exact zeros (the idle
# path). Usage, from the source folder after building the target rendu_fixe:
#   bench/reverbe/extinction.sh [build folder, default build]
set -e
construction=${1:-build}
sortie=$(mktemp -d)
trap 'rm -rf "$sortie"' EXIT
compter() {
    valgrind --tool=callgrind --callgrind-out-file="$sortie/cg" --toggle-collect='mesurer*' \
        "$construction/bench/reverbe/rendu_fixe" 2 "$1" > "$sortie/texte" 2>&1
    grep -E '^(summary|totals):' "$sortie/cg" | head -1 | awk '{print $2}'
}
rafale=$(compter rafale)
awk '/^dernier/ {print}' "$sortie/texte"
bruit=$(compter bruit)
trames=$(awk '/^trames/ {print $2}' "$sortie/texte")
echo "4 s of noise then 60 s of silence: $rafale instructions ($((rafale / trames)) per frame)"
echo "64 s of noise: $bruit instructions ($((bruit / trames)) per frame)"
awk -v a="$rafale" -v b="$bruit" 'BEGIN { printf "ratio: %.1f %%\n", 100 * a / b }'
