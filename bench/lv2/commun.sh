# What the LV2 benches (comparer.sh, pire_bloc.sh) share; sourced, not run.

# The system's plug-ins, after the build's bundles (not ~/.lv2, which may hold an older
# Nimbra under the same URI).
systeme=/usr/lib/lv2:/usr/local/lib/lv2
# The LV2_PATH of a case: its bundle folder $1, else the build's ($bundles), then the
# system's.
chemins() { echo "${1:-$bundles}:$systeme"; }

# 30 s of 48 kHz stereo music-like audio made with sox in folder $1, whose path it
# prints: a phrase of twelve plucked notes and a second of silence, again and again.
musique() {
    local notes=() i=0 f
    for f in 220 277.18 329.63 440 392 329.63 293.66 246.94 196 246.94 293.66 392; do
        sox -V1 -n -r 48000 -c 2 -b 24 "$1/n$i.wav" synth 0.5 pluck $f fade 0 0.5 0.1 vol 0.7
        notes+=("$1/n$i.wav")
        i=$((i + 1))
    done
    sox -V1 -n -r 48000 -c 2 -b 24 "$1/silence.wav" trim 0 1
    sox -V1 "${notes[@]}" "$1/silence.wav" "$1/phrase.wav"
    sox -V1 "$1/phrase.wav" "$1/musique.wav" repeat 3 trim 0 30
    echo "$1/musique.wav"
}

# The median of the numbers on standard input, separated by spaces or lines.
mediane() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# With AVANT (another build folder, say of an earlier commit), its four types join the
# cases (the array `cas`) as "… (avant)", each played from its own bundle; $1 names the
# script in its messages, $2 the settings after the type.
ajouterAvant() {
    [ -n "${AVANT:-}" ] || return 0
    local avant t
    avant=$(cd "$AVANT" && pwd)/Nimbra_artefacts/Release/LV2
    [ -d "$avant/Nimbra.lv2" ] || { echo "$1 : $avant/Nimbra.lv2 manque" >&2; exit 1; }
    for t in "0 Room" "1 Plate" "2 Hall" "3 Vocal"; do
        cas+=("Nimbra ${t#* } (avant)|https://nimbra.audio/plugins/nimbra|--set type=${t%% *}${2:+ $2}|$avant")
    done
}
