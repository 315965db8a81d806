#!/usr/bin/env bash
# The Standalone app on a 1366 x 768 screen (virtual display): its window must fit
# the screen (the editor opens at 75 %). A picture of the screen is written to
# OUTPUT.png to be looked at, with -menu-taille.png (the size menu open) and
# -auto-entree-coupee.png (Auto clicked with the input muted) beside it.
#
# The size menu: the keyboard moves over enabled items only, so two steps down then
# Return can only land on 75 % when the larger sizes are greyed out: the choice the
# editor remembers must be 75 %, and the window must keep fitting. Auto clicked while the input is muted (the default) must say so at
# once: the app's log carries the message.
#
#   test_autonome_ecran.sh STANDALONE OUTPUT.png      exit 77 (skipped) without the tools
set -u
app=$1
sortie=$2
ecran=$(dirname "$0")/../outils/ecran_virtuel.sh
for c in Xvfb xdotool import; do
    command -v "$c" >/dev/null || { echo "SKIP: $c absent (paquets xvfb, xdotool, imagemagick)"; exit 77; }
done
maison=$(mktemp -d)
trap 'rm -rf "$maison"' EXIT
mkdir -p "$(dirname "$sortie")"

HOME=$maison bash "$ecran" 1366x768 bash -c '
    app=$1; sortie=$2; maison=$3
    "$app" > "$maison/app.log" 2>&1 &
    pid=$!
    fenetre=$(timeout 30 xdotool search --sync --onlyvisible --name "^Nimbra$" | head -n 1)
    [ -n "$fenetre" ] || { echo "ÉCHEC : pas de fenêtre"; kill $pid; exit 1; }
    sleep 3
    eval "$(xdotool getwindowgeometry --shell "$fenetre")"
    echo "fenêtre : ${WIDTH} x ${HEIGHT} en ${X},${Y} sur un écran de 1366 x 768"
    import -window root "$sortie"
    [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1366 ] && [ $((Y + HEIGHT)) -le 768 ] \
        || { echo "ÉCHEC : la fenêtre dépasse l'\''écran"; kill $pid; exit 1; }
    echo "la fenêtre tient dans l'\''écran"

    # The editor (1000 x 716 at 75 %) fills the bottom of the window.
    haut=$((Y + HEIGHT - 537))
    base=${sortie%.png}
    xdotool mousemove $((X + 6)) $((haut + 250)) click 3
    # The keys go to the menu only once its window (named "menu") is up; the size
    # chosen is remembered in the editor'\''s settings, the proof that Return chose it.
    timeout 10 xdotool search --sync --onlyvisible --name "^menu$" > /dev/null \
        || { echo "ÉCHEC : le menu des tailles ne s'\''ouvre pas en 10 s"; kill $pid; exit 1; }
    import -window root "$base-menu-taille.png"
    xdotool key Down Down Return
    choix=""
    for _ in $(seq 100); do
        choix=$(grep -h -o "name=\"echelle\" val=\"[0-9.]*\"" "$HOME"/.config/Nimbra/*.settings 2>/dev/null)
        [ -n "$choix" ] && break
        sleep 0.1
    done
    echo "choisi dans le menu des tailles : ${choix:-rien}"
    [ "$choix" = "name=\"echelle\" val=\"0.75\"" ] \
        || { echo "ÉCHEC : deux pas vers le bas devaient retomber sur 75 %, seule taille qui tient"; kill $pid; exit 1; }
    eval "$(xdotool getwindowgeometry --shell "$fenetre")"
    echo "après le menu des tailles : ${WIDTH} x ${HEIGHT}"
    [ $((X + WIDTH)) -le 1366 ] && [ $((Y + HEIGHT)) -le 768 ] \
        || { echo "ÉCHEC : une taille trop grande a pu être choisie"; kill $pid; exit 1; }

    # Auto, top right of the editor.
    xdotool mousemove $((X + 886 * 3 / 4)) $((haut + 30 * 3 / 4)) click 1
    for _ in $(seq 100); do grep -q "entrée est coupée" "$maison/app.log" && break; sleep 0.1; done
    import -window root "$base-auto-entree-coupee.png"
    kill $pid; wait $pid 2>/dev/null
    grep -q "entrée est coupée" "$maison/app.log" \
        || { echo "ÉCHEC : Auto ne dit pas en 10 s que l'\''entrée est coupée"; cat "$maison/app.log"; exit 1; }
    echo "Auto dit que l'\''entrée est coupée"
' verifier "$app" "$sortie" "$maison"
