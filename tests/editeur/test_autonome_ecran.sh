#!/usr/bin/env bash
# The Standalone app on a 1366 x 768 screen (virtual display): its window must fit
# the screen (the editor opens at 75 %). A picture of the screen is written to
# OUTPUT.png to be looked at.
#
#   test_autonome_ecran.sh STANDALONE OUTPUT.png      exit 77 (skipped) without the tools
set -u
app=$1
sortie=$2
for c in xvfb-run xdotool import; do
    command -v "$c" >/dev/null || { echo "SKIP: $c absent (paquets xvfb, xdotool, imagemagick)"; exit 77; }
done
maison=$(mktemp -d)
trap 'rm -rf "$maison"' EXIT
mkdir -p "$(dirname "$sortie")"

HOME=$maison xvfb-run -a -s '-screen 0 1366x768x24' bash -c '
    app=$1; sortie=$2; maison=$3
    "$app" > "$maison/app.log" 2>&1 &
    pid=$!
    fenetre=$(timeout 30 xdotool search --sync --onlyvisible --name "^Nimbra$" | head -n 1)
    [ -n "$fenetre" ] || { echo "ÉCHEC : pas de fenêtre"; kill $pid; exit 1; }
    sleep 3
    eval "$(xdotool getwindowgeometry --shell "$fenetre")"
    echo "fenêtre : ${WIDTH} x ${HEIGHT} en ${X},${Y} sur un écran de 1366 x 768"
    import -window root "$sortie"
    kill $pid; wait $pid 2>/dev/null
    [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1366 ] && [ $((Y + HEIGHT)) -le 768 ] \
        || { echo "ÉCHEC : la fenêtre dépasse l'\''écran"; exit 1; }
    echo "la fenêtre tient dans l'\''écran"
' verifier "$app" "$sortie" "$maison"
