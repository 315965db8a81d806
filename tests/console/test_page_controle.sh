#!/usr/bin/env bash
# The page with a track name holding a control character: nimbra-console and two
# instances of nimbra-essaim (the plug-in's own link member), one named "Voix<BEL>cloche";
# the page in Debian's headless chromium (puppeteer-core) must show both cards. Exit 77
# (skipped) without chromium, node or puppeteer-core.
#
#   test_page_controle.sh CONSOLE ESSAIM NPM_DIR
set -u
console=$1 essaim=$2 npm=$3
ici=$(cd "$(dirname "$0")" && pwd)
. "$ici/console_essai.sh"
exiger chromium node
[ -d "$npm/node_modules/puppeteer-core" ] || { echo "SKIP: puppeteer-core absent de $npm (./nimbra.sh test l'installe)"; exit 77; }

export ORVANEL_PORT_ESSAI=$((30000 + RANDOM % 20000))
demarrer_console "$console"

nom=$'Voix\acloche'
"$essaim" 2 --pistes "$nom,Caisse claire" > "$travail/essaim.out" 2>&1 &
pids+=($!)
for _ in $(seq 300); do grep -q "reliée" "$travail/essaim.out" && break; sleep 0.1; done
grep -q "reliée" "$travail/essaim.out" || { echo "ÉCHEC : nimbra-essaim ne rejoint pas la console"; cat "$travail/essaim.out"; exit 1; }

lancer_page "$npm" controle.mjs "$adresse" "$nom"
