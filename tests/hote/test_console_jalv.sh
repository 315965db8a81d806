#!/usr/bin/env bash
# The LV2 bundle in jalv's console (no UI, no way to tell jalv of a change) joined to
# nimbra-console: the instance's card data says the host cannot follow and why; a move
# made through the Console's API is refused by the plug-in, which keeps reporting the
# Size jalv's port holds. With chromium installed, the page is rendered to SCREENSHOT.
#
#   test_console_jalv.sh CONSOLE BUNDLE_DIR [SCREENSHOT.png]
#   exit 77 (skipped) without jackd, jalv or curl
set -u
console=$1 bundle=$(cd "$2" && pwd) capture=${3:-}
. "$(dirname "$0")/../console/console_essai.sh"
exiger jackd jalv jack_lsp curl python3

mkdir -p "$travail/lv2" "$travail/maison"
ln -s "$bundle" "$travail/lv2/Nimbra.lv2"
export HOME=$travail/maison LV2_PATH=$travail/lv2
# A JACK server and a link port of this test's own (ports below the system's range for
# outgoing connections, 32768 and up). The server's name is this test's and this build's,
# not this run's: JACK keeps a few server slots per user and frees a killed server's only
# when a server of the same name starts again, so a name per run would use them all up.
export JACK_DEFAULT_SERVER=nimbra-console-jalv-$(printf '%s' "$bundle" | cksum | cut -d ' ' -f 1) JACK_NO_START_SERVER=1
export ORVANEL_PORT_ESSAI=$((20000 + RANDOM % 12000))

jackd -r -d dummy -r 48000 -p 256 > "$travail/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q system:playback_1 && break; sleep 0.1; done

demarrer_console "$console" --port "$ORVANEL_PORT_ESSAI"
# One member of the first instance, or a parameter's plain value: lire suivi, lire taille.
lire() {
    instances | python3 -c '
import json, sys
d = json.load(sys.stdin)
if not d: sys.exit()
i, cle = d[0], sys.argv[1]
if cle in i: print(i[cle])
else: print(next((round(p["brut"], 3) for p in i["parametres"] if p["id"] == cle), ""))' "$1"
}

# jalv reads its commands on standard input and stops at its end: a pipe held open.
mkfifo "$travail/commandes"
exec 3<>"$travail/commandes"
jalv -n nimbra-$$ https://nimbra.audio/plugins/nimbra <&3 > "$travail/jalv.log" 2>&1 &
pids+=($!)
for _ in $(seq 150); do [ -n "$(lire id)" ] && break; sleep 0.1; done
[ -n "$(lire id)" ] || { echo "ECHEC : le plug-in dans jalv ne rejoint pas la console"; tail -5 "$travail/jalv.log"; exit 1; }

echecs=0
verifier() { # description actual expected
    if [ "$2" = "$3" ]; then echo "ok     $1 : $2"; else echo "ECHEC  $1 : '$2', attendu '$3'"; echecs=$((echecs + 1)); fi
}
verifier "suivi" "$(lire suivi)" False
raison=$(lire raisonSuivi)
verifier "raison donnée" "$([ -n "$raison" ] && echo oui)" oui
echo "       $raison"

id=$(lire id)
reponse=$(curl -s -H "X-Jeton: $jeton" -H 'Content-Type: application/json' -H "Origin: $base" \
    -d "{\"instance\": $id, \"parametre\": \"taille\", \"brut\": 80}" "$base/api/regler")
verifier "regler envoyé" "$reponse" '{"envoye": true}'
for _ in $(seq 50); do [ -n "$(lire refus)" ] && break; sleep 0.1; done
verifier "refus" "$(lire refus)" "$raison"
# The refusal comes from the same hand-over that would have applied the move: Size
# stays what jalv's port holds.
verifier "Size jouée" "$(lire taille)" 50.0

if [ -n "$capture" ] && command -v chromium >/dev/null; then
    mkdir -p "$(dirname "$capture")"
    # Chromium's sandbox does not start as root: turned off only then.
    bac=()
    [ "$(id -u)" -eq 0 ] && bac=(--no-sandbox)
    timeout 60 chromium --headless "${bac[@]}" --disable-gpu --user-data-dir="$travail/chromium" \
        --window-size=1280,700 --timeout=6000 --screenshot="$capture" "$adresse" > "$travail/chromium.log" 2>&1
    [ -s "$capture" ] && echo "page : $capture"
fi

[ $echecs -eq 0 ] || { tail -5 "$travail/jalv.log"; exit 1; }
echo "jalv et la console : le réglage refusé, la raison dite"
