#!/usr/bin/env bash
# The worst block under automation: Size and Decay switched between two values every
# ten blocks of 256 through Nimbra's four types and Dragonfly Hall and Room, in
# banc_lv2. Each block's run() is timed in thread CPU time; per plug-in, the table gives
# the median block, the 99th percentile, the worst block and worst / median, and the
# stable worst (the worst of the blocks' fastest times over the passes of one run,
# over their median: what the plug-in itself does in its worst block, the machine's
# interruptions left out). Runs are interleaved: each round plays the file once
# through every plug-in in turn, pinned to one core; a run plays it PASSAGES_PAR_TOUR
# times (its figures are the median of those), and a plug-in's figure is the median
# of its runs over the rounds.
#
# Usage, from the source folder after building the targets Nimbra_LV2 and banc_lv2:
#   bench/lv2/pire_bloc.sh [build folder, default build] [ENTREE.wav]
# Without ENTREE, 30 s of 48 kHz stereo plucked notes are made with sox (the input of
# comparer.sh). Environment: TOURS (default 5), PASSAGES_PAR_TOUR (default 3), TOUS
# (blocks between two switches, default 10), COEUR (default 1; empty: not pinned),
# TEMPS_REEL (a SCHED_FIFO priority, as a host's audio thread has: ordinary processes
# then no longer take the core in the middle of a block; needs the right to use chrt),
# AVANT (another build folder, say of an earlier commit: its four types join the same
# rounds as "… (avant)").
# Needs the Debian packages dragonfly-reverb-lv2 and sox.
set -euo pipefail
# shellcheck source=bench/lv2/commun.sh
source "$(dirname "$0")/commun.sh"

construction=$(cd "${1:-build}" && pwd)
entree=${2:-}
tours=${TOURS:-5}
passages=${PASSAGES_PAR_TOUR:-3}
tous=${TOUS:-10}
coeur=${COEUR-1}
epingler=()
[ -n "$coeur" ] && command -v taskset >/dev/null && epingler=(taskset -c "$coeur")
[ -n "${TEMPS_REEL:-}" ] && epingler=(chrt -f "$TEMPS_REEL" "${epingler[@]}")
programme=$construction/bench/lv2/banc_lv2
bundles=$construction/Nimbra_artefacts/Release/LV2

command -v sox >/dev/null || { echo "pire_bloc.sh : sox manque (apt-get install sox)" >&2; exit 1; }
[ -x "$programme" ] || { echo "pire_bloc.sh : $programme manque (cmake --build $construction --target banc_lv2)" >&2; exit 1; }
[ -d "$bundles/Nimbra.lv2" ] || { echo "pire_bloc.sh : $bundles/Nimbra.lv2 manque (cmake --build $construction --target Nimbra_LV2)" >&2; exit 1; }

temp=$(mktemp -d)
trap 'rm -rf "$temp"' EXIT

[ -n "$entree" ] || entree=$(musique "$temp")

nimbra=https://nimbra.audio/plugins/nimbra
# Size 30 % and 70 % is a scale of 0.76 and 1.32 (1.74 times); Dragonfly's sizes are
# metres, switched by twice.
automatisation_nimbra="taille=30:70,duree=1.5:3"
# Name|URI|settings|bundle folder put first in LV2_PATH (empty: this build's).
cas=(
    "Nimbra Room|$nimbra|--set type=0 --automatiser $automatisation_nimbra|"
    "Nimbra Plate|$nimbra|--set type=1 --automatiser $automatisation_nimbra|"
    "Nimbra Hall|$nimbra|--set type=2 --automatiser $automatisation_nimbra|"
    "Nimbra Vocal|$nimbra|--set type=3 --automatiser $automatisation_nimbra|"
    "Dragonfly Hall|https://github.com/michaelwillis/dragonfly-reverb|--automatiser size=20:40,decay=1.5:3|"
    "Dragonfly Room|urn:dragonfly:room|--automatiser size=12:24,decay=1.5:3|"
)
ajouterAvant pire_bloc.sh "--automatiser $automatisation_nimbra"


declare -A figures
champs=(mediane_us p99_us pire_us pire_sur_mediane pire_stable)
echo "Entrée : $entree ; blocs de 256, réglages alternés tous les $tous blocs ; $tours tours entrelacés de $passages passages${coeur:+, cœur $coeur}${TEMPS_REEL:+, SCHED_FIFO $TEMPS_REEL}"
for ((p = 1; p <= tours; p++)); do
    for c in "${cas[@]}"; do
        IFS='|' read -r nom uri reglages paquet <<< "$c"
        # shellcheck disable=SC2086
        sortie=$(LV2_PATH=$(chemins "$paquet") "${epingler[@]}" "$programme" "$uri" "$entree" --bloc 256 \
            --passages "$passages" --tous "$tous" $reglages)
        ligne=$(grep '^resultat ' <<< "$sortie")
        for champ in "${champs[@]}"; do
            figures[$nom/$champ]+=" $(sed -n "s/.* $champ=\([0-9.]*\).*/\1/p" <<< "$ligne")"
        done
    done
done

echo
echo "| Greffon | médiane (µs) | p99 (µs) | pire (µs) | pire ÷ médiane | pire stable ÷ médiane |"
echo "|---|---:|---:|---:|---:|---:|"
for c in "${cas[@]}"; do
    nom=${c%%|*}
    ligne="| $nom |"
    for champ in "${champs[@]}"; do
        v=$(mediane <<< "${figures[$nom/$champ]}")
        # pire_stable needs three passes in a run.
        [ "$v" = 0 ] && v=–
        ligne+=" $v |"
    done
    echo "$ligne"
done
echo
echo "Par tour, pire ÷ médiane :"
for c in "${cas[@]}"; do
    nom=${c%%|*}
    printf '  %-22s %s\n' "$nom" "${figures[$nom/pire_sur_mediane]}"
done
