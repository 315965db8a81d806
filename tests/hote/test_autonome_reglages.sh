#!/usr/bin/env bash
# The Standalone app started on settings that JUCE's window would not survive: a
# settings file nested 30,000 levels deep (JUCE's XML parser recurses once a level)
# and a saved state whose base64 announces a negative size (JUCE's decoder then asks
# for 2^64 - 5 bytes and throws). Each time the app must open its window, stay up,
# say why on standard error and keep the refused settings beside the file; a sound
# settings file must be kept as it is.
#
#   test_autonome_reglages.sh STANDALONE NIMBRA_PREREGLAGES    exit 77 (skipped) without the tools
set -u
app=$1
outil=$2
ecran=$(dirname "$0")/../outils/ecran_virtuel.sh
for c in Xvfb xdotool; do
    command -v "$c" >/dev/null || { echo "SKIP: $c absent (paquets xvfb, xdotool)"; exit 77; }
done
travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT
echecs=0

# Starts the app on HOME=$1 and checks that its window is there and stays 2 s.
lancer() {
    HOME=$1 bash "$ecran" 1280x800 bash -c '
        "$1" > "$HOME/app.log" 2>&1 &
        pid=$!
        fenetre=$(timeout 30 xdotool search --sync --onlyvisible --name "^Nimbra$" | head -n 1)
        [ -n "$fenetre" ] || { echo "pas de fenêtre"; exit 1; }
        sleep 2
        kill -0 $pid 2>/dev/null || { echo "l'\''application est morte"; exit 1; }
        kill $pid; wait $pid 2>/dev/null
        exit 0
    ' lancer "$app"
}

cas() {
    local nom=$1 garde=$2
    local maison=$travail/$nom
    echo "# $nom"
    if ! lancer "$maison"; then
        echo "ÉCHEC ($nom) : l'application ne tient pas"; tail -n 5 "$maison/app.log"; echecs=$((echecs + 1)); return
    fi
    if [ "$garde" = refuse ]; then
        grep -m1 "réglages refusés" "$maison/app.log" || { echo "ÉCHEC ($nom) : aucun message"; echecs=$((echecs + 1)); }
        [ -s "$maison/.config/Nimbra.settings.refuse" ] \
            || { echo "ÉCHEC ($nom) : réglages refusés non gardés"; echecs=$((echecs + 1)); }
    else
        [ ! -e "$maison/.config/Nimbra.settings.refuse" ] && ! grep -q "réglages refusés" "$maison/app.log" \
            || { echo "ÉCHEC ($nom) : réglages sains refusés"; cat "$maison/app.log"; echecs=$((echecs + 1)); }
    fi
}

reglages() {
    mkdir -p "$travail/$1/.config"
    cat > "$travail/$1/.config/Nimbra.settings"
}

{
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>'
    printf '<a>%.0s' $(seq 30000)
    printf '\n'
} | reglages profond
cas profond refuse

reglages taille-negative <<'FIN'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="filterState" val="-5.AAAAAAAAAAAAAAAA"/>
</PROPERTIES>
FIN
cas taille-negative refuse

etat=$("$outil" --etat "Retour d'effet") || { echo "ÉCHEC : état du préréglage"; exit 1; }
reglages sains <<FIN
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="1"/>
  <VALUE name="filterState" val="$etat"/>
</PROPERTIES>
FIN
cas sains garde
# Again, on the settings the app has just written itself.
cas sains garde

[ $echecs -eq 0 ] && echo "les quatre démarrages tiennent" || exit 1
