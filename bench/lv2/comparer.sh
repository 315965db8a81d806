#!/usr/bin/env bash
# Nimbra's LV2 bundle next to other LV2 reverbs, in one run, through banc_lv2:
# thread CPU time of run() per stereo frame and callgrind instructions per stereo frame
# inside run() (the stable figure), then the ratios and the time targets. Timings are
# interleaved: each pass plays the file once through every plug-in in turn, pinned to
# one core, so that a change in the machine's load touches all of them alike; a
# plug-in's time is the median of its passes, a time ratio the median of the ratios
# of the same passes.
#
# Usage, from the source folder after building the targets Nimbra_LV2 and banc_lv2:
#   bench/lv2/comparer.sh [build folder, default build] [ENTREE.wav]
# Without ENTREE, 30 s of 48 kHz stereo plucked notes are made with sox.
# Environment: PASSAGES (default 7), SECONDES_CALLGRIND (default 5), BLOC (default 256),
# COEUR (the core the timings run on, default 1; empty: not pinned), AVANT (another
# build folder, say of an earlier commit: its four types join the same passes as
# "… (avant)", each played from its own bundle).
# Needs the Debian packages dragonfly-reverb-lv2, calf-plugins, fomp, valgrind, sox.
set -euo pipefail
# shellcheck source=bench/lv2/commun.sh
source "$(dirname "$0")/commun.sh"

# lilv wants absolute bundle paths.
construction=$(cd "${1:-build}" && pwd)
entree=${2:-}
passages=${PASSAGES:-7}
coeur=${COEUR-1}
epingler=()
[ -n "$coeur" ] && command -v taskset >/dev/null && epingler=(taskset -c "$coeur")
secondes_cg=${SECONDES_CALLGRIND:-5}
bloc=${BLOC:-256}
programme=$construction/bench/lv2/banc_lv2
bundles=$construction/Nimbra_artefacts/Release/LV2

for outil in valgrind sox; do
    command -v $outil >/dev/null || { echo "comparer.sh : $outil manque (apt-get install $outil)" >&2; exit 1; }
done
[ -x "$programme" ] || { echo "comparer.sh : $programme manque (cmake --build $construction --target banc_lv2)" >&2; exit 1; }
[ -d "$bundles/Nimbra.lv2" ] || { echo "comparer.sh : $bundles/Nimbra.lv2 manque (cmake --build $construction --target Nimbra_LV2)" >&2; exit 1; }

export LV2_PATH="$bundles:$systeme"

temp=$(mktemp -d)
trap 'rm -rf "$temp"' EXIT

[ -n "$entree" ] || entree=$(musique "$temp")

nimbra=https://nimbra.audio/plugins/nimbra
# Name|URI|settings|bundle folder put first in LV2_PATH (empty: this build's).
cas=(
    "Nimbra Room|$nimbra|--set type=0|"
    "Nimbra Plate|$nimbra|--set type=1|"
    "Nimbra Hall|$nimbra|--set type=2|"
    "Nimbra Vocal|$nimbra|--set type=3|"
    "Dragonfly Hall|https://github.com/michaelwillis/dragonfly-reverb|"
    "Dragonfly Room|urn:dragonfly:room|"
    "Dragonfly Plate|urn:dragonfly:plate|"
    "Calf Reverb|http://calf.sourceforge.net/plugins/Reverb|"
    "fomp reverb|http://drobilla.net/plugins/fomp/reverb|"
)
ajouterAvant comparer.sh


declare -A ns instr temps
# The processor beside the figures: a virtual machine often names only its maker, so
# its family and model numbers too.
modele=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1)
famille=$(lscpu 2>/dev/null | sed -n 's/^CPU family: *//p' | head -1)
numero=$(lscpu 2>/dev/null | sed -n 's/^Model: *//p' | head -1)
echo "Processeur : ${modele:-inconnu} (famille ${famille:-?}, modèle ${numero:-?}, $(nproc) cœurs) ; Nimbra sur son chemin de calcul le plus rapide"
echo "Entrée : $entree ; blocs de $bloc ; temps : médiane de $passages passages entrelacés${coeur:+, cœur $coeur} ; callgrind : $secondes_cg s"
for ((p = 1; p <= passages; p++)); do
    for c in "${cas[@]}"; do
        IFS='|' read -r nom uri reglages paquet <<< "$c"
        # shellcheck disable=SC2086
        sortie=$(LV2_PATH=$(chemins "$paquet") "${epingler[@]}" "$programme" "$uri" "$entree" --bloc "$bloc" \
            --passages 1 $reglages)
        temps[$nom]+=" $(sed -n 's/^resultat .*ns_par_image=\([0-9.]*\).*/\1/p' <<< "$sortie")"
    done
done
for c in "${cas[@]}"; do
    nom=${c%%|*}
    ns[$nom]=$(mediane <<< "${temps[$nom]}")
done

for c in "${cas[@]}"; do
    IFS='|' read -r nom uri reglages paquet <<< "$c"
    # shellcheck disable=SC2086
    LV2_PATH=$(chemins "$paquet") valgrind --tool=callgrind --callgrind-out-file="$temp/cg" --toggle-collect='banc::lancer*' \
        "$programme" "$uri" "$entree" --bloc "$bloc" --passages 1 --secondes "$secondes_cg" $reglages \
        > "$temp/cg.txt" 2> "$temp/cg.err" || { cat "$temp/cg.err" >&2; exit 1; }
    images=$(sed -n 's/^resultat images=\([0-9]*\).*/\1/p' "$temp/cg.txt")
    total=$(grep -E '^(summary|totals):' "$temp/cg" | head -1 | awk '{print $2}')
    instr[$nom]=$((total / images))
    printf '  %-16s %8s ns  %6s instructions par image\n' "$nom" "${ns[$nom]}" "${instr[$nom]}"
done

echo
echo "| Greffon | ns / image | instructions / image | ÷ Dragonfly Hall | ÷ Calf Reverb | ÷ fomp reverb |"
echo "|---|---:|---:|---:|---:|---:|"
for c in "${cas[@]}"; do
    nom=${c%%|*}
    awk -v n="$nom" -v t="${ns[$nom]}" -v i="${instr[$nom]}" -v d="${instr[Dragonfly Hall]}" \
        -v c="${instr[Calf Reverb]}" -v f="${instr[fomp reverb]}" \
        'BEGIN { printf "| %s | %.0f | %d | %.2f | %.2f | %.2f |\n", n, t, i, i / d, i / c, i / f }'
done
echo
echo "Rapports Nimbra ÷ pair (instructions ; temps, médiane des rapports passage par passage ; cible de temps) :"
for paire in "Nimbra Hall|Dragonfly Hall|0.4" "Nimbra Room|Dragonfly Room|0.4" "Nimbra Plate|Dragonfly Plate|1.0" \
             "Nimbra Vocal|Dragonfly Plate|" \
             "Nimbra Hall|fomp reverb|0.8" "Nimbra Hall|Calf Reverb|" \
             ${AVANT:+"Nimbra Room|Nimbra Room (avant)|" "Nimbra Plate|Nimbra Plate (avant)|"} \
             ${AVANT:+"Nimbra Hall|Nimbra Hall (avant)|" "Nimbra Vocal|Nimbra Vocal (avant)|"}; do
    IFS='|' read -r a b cible <<< "$paire"
    read -ra ta <<< "${temps[$a]}"
    read -ra tb <<< "${temps[$b]}"
    rapports=""
    for ((k = 0; k < ${#ta[@]}; k++)); do
        rapports+=" $(awk -v x="${ta[$k]}" -v y="${tb[$k]}" 'BEGIN { printf "%.4f", x / y }')"
    done
    r=$(mediane <<< "$rapports")
    verdict=""
    [ -n "$cible" ] && verdict=$(awk -v r="$r" -v c="$cible" 'BEGIN { printf "≤ %s : %s", c, (r <= c) ? "atteint" : "non atteint" }')
    awk -v a="$a" -v b="$b" -v ia="${instr[$a]}" -v ib="${instr[$b]}" -v r="$r" -v v="$verdict" \
        'BEGIN { printf "  %-13s ÷ %-16s %5.2f ; %5.2f  %s\n", a, b, ia / ib, r, v }'
done
