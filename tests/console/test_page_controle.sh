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
for c in chromium node; do
    command -v "$c" >/dev/null || { echo "SKIP: $c absent"; exit 77; }
done
[ -d "$npm/node_modules/puppeteer-core" ] || { echo "SKIP: puppeteer-core absent de $npm (./nimbra.sh test l'installe)"; exit 77; }

travail=$(mktemp -d)
pids=()
finir() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$travail"
}
trap finir EXIT

export ORVANEL_PORT_ESSAI=$((30000 + RANDOM % 20000))
"$console" --http 0 > "$travail/console.out" 2> "$travail/console.err" &
pids+=($!)
for _ in $(seq 50); do [ -s "$travail/console.out" ] && break; sleep 0.1; done
adresse=$(head -n 1 "$travail/console.out")
case "$adresse" in http://127.0.0.1:*/?jeton=*) ;; *) echo "ÉCHEC : pas d'adresse ($adresse)"; cat "$travail/console.err"; exit 1 ;; esac

nom=$'Voix\acloche'
"$essaim" 2 --pistes "$nom,Caisse claire" > "$travail/essaim.out" 2>&1 &
pids+=($!)
for _ in $(seq 300); do grep -q "reliée" "$travail/essaim.out" && break; sleep 0.1; done
grep -q "reliée" "$travail/essaim.out" || { echo "ÉCHEC : nimbra-essaim ne rejoint pas la console"; cat "$travail/essaim.out"; exit 1; }

# ES modules are resolved from the script's own folder: run it beside node_modules.
script=$(mktemp --suffix=.mjs "$npm/controle-XXXXXX")
cp "$ici/page/controle.mjs" "$script"
node "$script" "$adresse" "$nom"
r=$?
rm -f "$script"
exit $r
