#!/usr/bin/env bash
# Runs the community validator pluginval at strictness 10 on the built bundles:
# the VST3 and the LV2 in the default test order and in shuffled orders with fixed
# seeds (every sample rate and several block sizes).
#
#   outils/pluginval/valider.sh [BUILD_DIR] [-- extra pluginval options]
#
# pluginval is looked for in ../shared/tools/pluginval/ beside the checkout (or in
# $PLUGINVAL). Without it the script says so and succeeds. Logs go to
# BUILD_DIR/pluginval/. Exit status 1 when any run fails.
set -u
racine=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$racine/build}
[ $# -gt 0 ] && shift
[ "${1:-}" = "--" ] && shift

pluginval=${PLUGINVAL:-$(dirname "$racine")/shared/tools/pluginval/pluginval}
if [ ! -x "$pluginval" ]; then
    echo "pluginval absent ($pluginval) : validation sautée"
    exit 0
fi
if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run absent : validation pluginval sautée"
    exit 0
fi

artefacts=$build/Nimbra_artefacts/Release
vst3=$artefacts/VST3/Nimbra.vst3
lv2=$artefacts/LV2/Nimbra.lv2
for b in "$vst3" "$lv2"; do
    [ -d "$b" ] || { echo "bundle introuvable : $b (construire Nimbra_VST3 et Nimbra_LV2)" >&2; exit 1; }
done
# The plug-in's URI: the subject declared "a lv2:Plugin" in the manifest.
uri=$(awk '/^</ { sujet = $1 } /a lv2:Plugin/ { gsub(/[<>]/, "", sujet); print sujet; exit }' "$lv2/manifest.ttl")

journaux=$build/pluginval
mkdir -p "$journaux"
echecs=0

# One run in a scratch HOME (the editor tests write settings; JUCE's LV2 host reads
# ~/.lv2 only) under a virtual display.
lancer() {
    local nom=$1; shift
    local maison
    maison=$(mktemp -d)
    mkdir -p "$maison/.lv2"
    cp -r "$lv2" "$maison/.lv2/"
    local debut=$SECONDS
    echo "pluginval $*"
    HOME=$maison xvfb-run -a -s '-screen 0 1366x768x24' "$pluginval" --strictness-level 10 "$@" \
        > "$journaux/$nom.log" 2>&1
    local rc=$?
    rm -rf "$maison"
    if [ $rc -eq 0 ] && grep -q "SUCCESS" "$journaux/$nom.log"; then
        echo "  $nom : réussi ($((SECONDS - debut)) s)"
    else
        echo "  $nom : ÉCHEC (code $rc) — extrait de $journaux/$nom.log :"
        grep -n -E "FAILED|!!!|Expected|Actual|\*\*\*" "$journaux/$nom.log" | head -n 20 | sed 's/^/    /'
        echecs=$((echecs + 1))
    fi
}

lancer vst3 "$@" --validate "$vst3"
lancer vst3-melange --randomise --random-seed 0x46ad1d6 \
    --sample-rates 44100,48000,96000,192000 --block-sizes 1,64,512,4096 "$@" --validate "$vst3"
lancer lv2 "$@" --validate "$uri"
for graine in 0x46ad1d6 0x2b7e151 0x3c6ef37; do
    lancer "lv2-melange-$graine" --randomise --random-seed "$graine" \
        --sample-rates 44100,48000,96000,192000 --block-sizes 1,64,512,4096 "$@" --validate "$uri"
done

[ $echecs -eq 0 ] || { echo "pluginval : $echecs exécution(s) en échec"; exit 1; }
echo "pluginval : tout réussi (journaux dans $journaux)"
