#!/usr/bin/env bash
# The console with real parts: nimbra-console, the Standalone under Xvfb and
# nimbra-render --link playing a file block by block, both joining it; the page in
# Debian's headless chromium (puppeteer-core) must show both, carry a slider move to
# the right instance, and show the render's levels moving. Exit 77 (skipped) without
# chromium, node, puppeteer-core, Xvfb or sox.
#
#   test_page.sh CONSOLE STANDALONE RENDER NPM_DIR SCREENSHOT.png
set -u
console=$1 app=$2 rendu=$3 npm=$4 capture=$5
ici=$(cd "$(dirname "$0")" && pwd)
ecran=$ici/../outils/ecran_virtuel.sh
. "$ici/console_essai.sh"
exiger chromium node Xvfb sox curl
[ -d "$npm/node_modules/puppeteer-core" ] || { echo "SKIP: puppeteer-core absent de $npm (./nimbra.sh test l'installe)"; exit 77; }

# Six free ports for the plug-ins' scan, from a random base.
export ORVANEL_PORT_ESSAI=$((30000 + RANDOM % 20000))
demarrer_console "$console"
nombre() { instances | grep -o '"uuid"' | wc -l; }

mkdir -p "$travail/maison" "$(dirname "$capture")"
HOME=$travail/maison bash "$ecran" 1280x800 "$app" > "$travail/app.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ "$(nombre)" -ge 1 ] && break; sleep 0.1; done
[ "$(nombre)" -eq 1 ] || { echo "ÉCHEC : le Standalone ne rejoint pas la console"; tail -5 "$travail/app.log"; exit 1; }
autonome=$(instances | grep -o '"id": [0-9]*, "piste"' | head -n 1 | grep -o '[0-9]*')

# 180 s of pulsing noise, rendered one sample per block: about a minute of playing, well
# past the checks even on a loaded machine (the render is stopped when the test ends).
sox -n -r 48000 -c 1 "$travail/bruit.wav" synth 180 pinknoise tremolo 0.7 80 vol 0.5
"$rendu" "$travail/bruit.wav" -o "$travail/sortie.wav" --block 1 --link -q &
pids+=($!)
for _ in $(seq 100); do [ "$(nombre)" -ge 2 ] && break; sleep 0.1; done
[ "$(nombre)" -eq 2 ] || { echo "ÉCHEC : nimbra-render --link ne rejoint pas la console"; exit 1; }
rendu_id=$(instances | grep -o '"id": [0-9]*, "piste"' | grep -o '[0-9]*' | grep -vx "$autonome" | head -n 1)
echo "instances : Standalone $autonome, nimbra-render $rendu_id"
for _ in $(seq 50); do instances | grep -q '"t": ' && break; sleep 0.1; done

lancer_page "$npm" page.mjs "$adresse" "$autonome" "$rendu_id" "$capture"
