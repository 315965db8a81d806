#!/usr/bin/env bash
# The Standalone app as a JACK client: a dummy JACK server, the app started headless
# (virtual display), its ports listed, a metronome's beeps connected through it and
# both the beeps and the app's output recorded. The app starts on the "Retour d'effet"
# preset (100 % Wet) with its input not muted, through the settings file JUCE's
# standalone window reads. The processed result must be reverb: audible, and filling
# the silences between the beeps (a crest factor well below the beeps': 6 against 10 here).
#
# Then the server dies (SIGKILL): the app must stay alive and say in its log that the
# audio device is lost; a new server of the same name is started and, within 10 s, the
# app's ports must be back and the beeps must come through as reverb again.
#
#   test_jack.sh STANDALONE NIMBRA_PREREGLAGES     exit 77 (skipped) without the tools
set -u
app=$1
outil=$2

ecran=$(dirname "$0")/../outils/ecran_virtuel.sh
for c in jackd jack_lsp jack_connect jack_metro jack_rec jack_wait Xvfb sox; do
    command -v "$c" >/dev/null || { echo "SKIP: $c absent (paquets jackd2, xvfb, sox)"; exit 77; }
done

travail=$(mktemp -d)
# A name of this build's own (tests of other builds may run at the same time), the
# same from one run to the next: a registration left behind by a server that died is
# reclaimed by the next server of the same name (JACK keeps only a few server slots).
serveur=nimbra-essai-autonome-$(printf '%s' "$app" | cksum | cut -d ' ' -f 1)
export JACK_DEFAULT_SERVER=$serveur JACK_NO_AUDIO_RESERVATION=1 HOME=$travail
pids=()
# Each helper runs in its own process group (setsid), so that stopping it also stops
# what it started (the virtual screen and the app).
finir() {
    for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$travail"
}
trap finir EXIT
echec() { echo "ÉCHEC : $*"; for f in "$travail"/*.log; do echo "--- $f"; tail -n 20 "$f"; done; exit 1; }

demarrer_serveur() {
    echo "# jackd -n $serveur -d dummy -r 48000 -p 256"
    jackd -n "$serveur" -d dummy -r 48000 -p 256 >> "$travail/jackd.log" 2>&1 &
    serveur_pid=$!
    pids+=($serveur_pid)
    jack_wait -w -t 10 > /dev/null 2>&1 || echec "le serveur JACK ne démarre pas"
}

# Waits up to $1 seconds for the app's four ports, then lists and checks them.
attendre_ports() {
    local ports=""
    for _ in $(seq 1 $(($1 * 4))); do
        ports=$(jack_lsp 2>/dev/null | grep '^Nimbra:' || true)
        [ "$(printf '%s\n' "$ports" | grep -c .)" -ge 4 ] && break
        sleep 0.25
    done
    echo "# jack_lsp (ports de Nimbra)"
    printf '%s\n' "$ports"
    [ "$(printf '%s\n' "$ports" | grep -c -E '^Nimbra:in_[12]$')" -eq 2 ] || echec "deux entrées attendues"
    [ "$(printf '%s\n' "$ports" | grep -c -E '^Nimbra:out_[12]$')" -eq 2 ] || echec "deux sorties attendues"
}

# Waits up to $1 seconds for the app's log to carry the text $2.
attendre_journal() {
    for _ in $(seq 1 $(($1 * 4))); do
        grep -q -F "$2" "$travail/app.log" && return 0
        sleep 0.25
    done
    return 1
}

mesure() { # file, channel, statistic -> value
    sox "$1" -n remix "$2" stats 2>&1 | awk -v s="$3" 'index($0, s) == 1 { print $NF }'
}

# One 20 ms beep a second into both inputs; $1 seconds of the beeps and of the output
# recorded into $2, and the output checked for reverb.
traverser() {
    local duree=$1 wav=$travail/$2 port="" bips rms crete
    jack_metro -n "metro-$$" -b 60 -f 1000 -D 20 -A 0.5 >> "$travail/metro.log" 2>&1 &
    metro_pid=$!
    pids+=($metro_pid)
    for _ in $(seq 1 20); do
        port=$(jack_lsp 2>/dev/null | grep "^metro-$$:" | head -n 1)
        [ -n "$port" ] && break
        sleep 0.25
    done
    [ -n "$port" ] || echec "le métronome n'a pas de port"
    for e in Nimbra:in_1 Nimbra:in_2; do
        jack_connect "$port" "$e" || echec "connexion $port -> $e"
    done
    echo "# jack_lsp -c $port"
    jack_lsp -c "$port"

    echo "# jack_rec -d $duree $port Nimbra:out_1 Nimbra:out_2"
    jack_rec -f "$wav" -d "$duree" "$port" Nimbra:out_1 Nimbra:out_2 >> "$travail/rec.log" 2>&1 \
        || echec "enregistrement"

    for canal in 1 2 3; do
        printf '# canal %s : RMS %s dB, crête %s dB, facteur de crête %s\n' "$canal" \
            "$(mesure "$wav" "$canal" 'RMS lev dB')" "$(mesure "$wav" "$canal" 'Pk lev dB')" \
            "$(mesure "$wav" "$canal" 'Crest factor')"
    done
    bips=$(mesure "$wav" 1 'Crest factor')
    for canal in 2 3; do
        rms=$(mesure "$wav" "$canal" 'RMS lev dB')
        crete=$(mesure "$wav" "$canal" 'Crest factor')
        awk -v r="$rms" 'BEGIN { exit !(r != "-inf" && r > -50) }' || echec "sortie $canal muette (RMS $rms dB)"
        awk -v c="$crete" -v b="$bips" 'BEGIN { exit !(c < b * 0.75) }' \
            || echec "sortie $canal : pas de réverbe entre les bips (facteur de crête $crete contre $bips)"
    done
}

demarrer_serveur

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

echo "# $app (écran virtuel)"
setsid bash "$ecran" 1366x768 "$app" > "$travail/app.log" 2>&1 &
groupe_app=$!
pids+=($groupe_app)
attendre_ports 30
traverser 5 enregistrement.wav
echo "Nimbra traite le son en client JACK : réussi"

# The server dies: the app (the process of that name in the screen's group) lives on and
# says that its audio device is lost.
echo "# kill -KILL (jackd, jack_metro)"
kill -KILL "$serveur_pid" "$metro_pid" 2>/dev/null
wait "$serveur_pid" "$metro_pid" 2>/dev/null
attendre_journal 20 "Périphérique audio perdu" \
    || echec "l'application ne dit pas en 20 s que le périphérique est perdu"
nom_app=$(basename "$app")
etat_app=$(ps -o stat= -p "$(pgrep -g "$groupe_app" -x "${nom_app:0:15}" | head -n 1)" 2>/dev/null || true)
echo "# processus Nimbra : ${etat_app:-absent}"
case "$etat_app" in "" | Z*) echec "l'application n'a pas survécu à l'arrêt du serveur" ;; esac
grep -F "Périphérique audio perdu" "$travail/app.log"

# A server of the same name again: the app finds it by itself.
demarrer_serveur
attendre_ports 30
attendre_journal 10 "Périphérique audio retrouvé" \
    || echec "l'application ne dit pas en 10 s que le périphérique est retrouvé"
traverser 3 apres_relance.wav
echo "Nimbra retrouve son serveur JACK relancé : réussi"

# The app started while no server runs, JACK saved as its driver: it waits for the
# server instead of settling for no device (or for another driver).
echo "# arrêt de l'application et du serveur ; JACK « system » enregistré comme choix"
kill -- "-$groupe_app" 2>/dev/null
wait "$groupe_app" 2>/dev/null
kill -KILL "$serveur_pid" "$metro_pid" 2>/dev/null
wait "$serveur_pid" "$metro_pid" 2>/dev/null
cat > "$travail/.config/Nimbra.settings" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="filterState" val="$etat"/>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
</PROPERTIES>
EOF
echo "# $app (écran virtuel), sans serveur"
setsid bash "$ecran" 1366x768 "$app" > "$travail/app.log" 2>&1 &
groupe_app=$!
pids+=($groupe_app)
attendre_journal 30 "Périphérique audio perdu" \
    || echec "l'application ne dit pas en 30 s qu'elle attend son serveur"
demarrer_serveur
attendre_ports 30
echo "Nimbra trouve son serveur JACK démarré après elle : réussi"
