#!/usr/bin/env bash
# The LV2 bundle seen and run by lilv's own tools:
# - lv2info files it under Reverb Plugin with eleven controls, the bypass and twelve
#   presets;
# - lv2apply (a host that offers no feature at all) renders a file with -c type 2
#   -c mix 40 bit-identically to nimbra-render with the same settings.
#
#   test_lv2_outils.sh BUNDLE_DIR NIMBRA_RENDER     exit 77 (skipped) without lilv-utils or sox
set -u
bundle=$(cd "$1" && pwd)
rendu=$2
for outil in lv2info lv2apply sox; do
    command -v $outil >/dev/null || { echo "SKIP: $outil absent (paquets lilv-utils, sox)"; exit 77; }
done
travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT
export LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2"
uri=https://nimbra.audio/plugins/nimbra
echecs=0
verifier() { # description, then the test
    local quoi=$1; shift
    if "$@"; then echo "ok     $quoi"; else echo "ECHEC  $quoi"; echecs=$((echecs + 1)); fi
}

info=$(lv2info "$uri" 2>&1)
verifier "lv2info : classe Reverb Plugin" grep -q -E '^\s*Class:\s+Reverb Plugin$' <<< "$info"
controles=$(awk '/^\tPort [0-9]+:/ { p = 1; next } p && /ControlPort/ { n++ ; p = 0 } END { print n + 0 }' <<< "$info")
verifier "lv2info : douze ports de contrôle (onze réglages et Activé), $controles lus" [ "$controles" = 12 ]
presets=$(awk '/^\tPresets:/ { p = 1; sub(/^\tPresets: */, ""); if ($0 != "") n++; next } p && /^\t +[^ ]/ { n++; next } p { p = 0 } END { print n + 0 }' <<< "$info")
verifier "lv2info : douze préréglages, $presets lus" [ "$presets" = 12 ]

sox -n -r 48000 -c 2 -b 32 -e floating-point "$travail/entree.wav" synth 2 pinknoise vol 0.3 fade 0 2 0.5
lv2apply -i "$travail/entree.wav" -o "$travail/lv2apply.wav" -c type 2 -c mix 40 "$uri" > "$travail/lv2apply.log" 2>&1
verifier "lv2apply rend le fichier" [ -s "$travail/lv2apply.wav" ]
# lv2apply runs the plug-in one frame at a time.
"$rendu" "$travail/entree.wav" -o "$travail/rendu.wav" --set type=hall --set mix=40 --block 1 --no-tail --bits 32 \
    > "$travail/rendu.log" 2>&1
verifier "nimbra-render rend le fichier" [ -s "$travail/rendu.wav" ]
sox "$travail/lv2apply.wav" -t f32 "$travail/lv2apply.f32" 2>/dev/null
sox "$travail/rendu.wav" -t f32 "$travail/rendu.f32" 2>/dev/null
verifier "lv2apply et nimbra-render : mêmes échantillons, au bit près" cmp -s "$travail/lv2apply.f32" "$travail/rendu.f32"
sox "$travail/entree.wav" -t f32 "$travail/entree.f32" 2>/dev/null
verifier "la sortie n'est pas l'entrée (la réverbération agit)" \
    bash -c "! cmp -s '$travail/entree.f32' '$travail/rendu.f32'"

if [ $echecs -ne 0 ]; then
    cat "$travail/lv2apply.log" "$travail/rendu.log"
    exit 1
fi
echo "outils de lilv : tout conforme"
