#!/usr/bin/env bash
# The Standalone app as a JACK client: a dummy JACK server, the app started headless
# (virtual display), its ports listed, a metronome's beeps connected through it and
# both the beeps and the app's output recorded. The app starts on the "Retour d'effet"
# preset (100 % Wet) with its input not muted, through the settings file JUCE's
# standalone window reads. The processed result must be reverb: audible, and filling
# the silences between the beeps (a crest factor well below the beeps': 6 against 10 here).
#
#   test_jack.sh STANDALONE NIMBRA_PREREGLAGES     exit 77 (skipped) without the tools
set -u
app=$1
outil=$2

for c in jackd jack_lsp jack_connect jack_metro jack_rec jack_wait xvfb-run sox; do
    command -v "$c" >/dev/null || { echo "SKIP: $c absent (paquets jackd2, xvfb, sox)"; exit 77; }
done

travail=$(mktemp -d)
# A fixed name: a registration left behind by a server that died is reclaimed by
# the next server of the same name (JACK keeps only a few server slots).
serveur=nimbra-essai-autonome
export JACK_DEFAULT_SERVER=$serveur JACK_NO_AUDIO_RESERVATION=1 HOME=$travail
pids=()
# Each helper runs in its own process group (setsid), so that stopping it also stops
# what it started: xvfb-run leaves its X server and the app running when it is killed.
finir() {
    for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$travail"
}
trap finir EXIT
echec() { echo "ÉCHEC : $*"; for f in "$travail"/*.log; do echo "--- $f"; tail -n 20 "$f"; done; exit 1; }

echo "# jackd -n $serveur -d dummy -r 48000 -p 256"
jackd -n "$serveur" -d dummy -r 48000 -p 256 > "$travail/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 > /dev/null 2>&1 || echec "le serveur JACK ne démarre pas"

# The Standalone's settings: input not muted, and the state of a preset.
etat=$("$outil" --etat "Retour d'effet") || echec "état du préréglage"
mkdir -p "$travail/.config"
cat > "$travail/.config/Nimbra.settings" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="filterState" val="$etat"/>
</PROPERTIES>
EOF

echo "# $app (xvfb-run)"
setsid xvfb-run -a -s '-screen 0 1366x768x24' "$app" > "$travail/app.log" 2>&1 &
pids+=($!)
ports=""
for _ in $(seq 1 60); do
    ports=$(jack_lsp 2>/dev/null | grep '^Nimbra:' || true)
    [ "$(printf '%s\n' "$ports" | grep -c .)" -ge 4 ] && break
    sleep 0.5
done
echo "# jack_lsp (ports de Nimbra)"
printf '%s\n' "$ports"
[ "$(printf '%s\n' "$ports" | grep -c -E '^Nimbra:in_[12]$')" -eq 2 ] || echec "deux entrées attendues"
[ "$(printf '%s\n' "$ports" | grep -c -E '^Nimbra:out_[12]$')" -eq 2 ] || echec "deux sorties attendues"

# One 20 ms beep a second into both inputs.
jack_metro -n metro -b 60 -f 1000 -D 20 -A 0.5 > "$travail/metro.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 20); do
    port=$(jack_lsp 2>/dev/null | grep '^metro:' | head -n 1)
    [ -n "$port" ] && break
    sleep 0.25
done
[ -n "$port" ] || echec "le métronome n'a pas de port"
for e in Nimbra:in_1 Nimbra:in_2; do
    jack_connect "$port" "$e" || echec "connexion $port -> $e"
done
echo "# jack_lsp -c $port"
jack_lsp -c "$port"

echo "# jack_rec -d 5 $port Nimbra:out_1 Nimbra:out_2"
jack_rec -f "$travail/enregistrement.wav" -d 5 "$port" Nimbra:out_1 Nimbra:out_2 > "$travail/rec.log" 2>&1 \
    || echec "enregistrement"

mesure() { # channel, statistic -> value
    sox "$travail/enregistrement.wav" -n remix "$1" stats 2>&1 | awk -v s="$2" 'index($0, s) == 1 { print $NF }'
}
for canal in 1 2 3; do
    printf '# canal %s : RMS %s dB, crête %s dB, facteur de crête %s\n' "$canal" \
        "$(mesure "$canal" 'RMS lev dB')" "$(mesure "$canal" 'Pk lev dB')" "$(mesure "$canal" 'Crest factor')"
done
bips=$(mesure 1 'Crest factor')
for canal in 2 3; do
    rms=$(mesure "$canal" 'RMS lev dB')
    crete=$(mesure "$canal" 'Crest factor')
    awk -v r="$rms" 'BEGIN { exit !(r != "-inf" && r > -50) }' || echec "sortie $canal muette (RMS $rms dB)"
    awk -v c="$crete" -v b="$bips" 'BEGIN { exit !(c < b * 0.75) }' \
        || echec "sortie $canal : pas de réverbe entre les bips (facteur de crête $crete contre $bips)"
done
echo "Nimbra traite le son en client JACK : réussi"
