#!/bin/sh
# Regenerates docs/editor.png: starts the Standalone app on a virtual display, waits
# for its window, and photographs the editor inside it.
#
#   outils/capture/capture.sh [BUILD_DIR] [OUTPUT.png]
#
# Needs the Nimbra_Standalone target built in BUILD_DIR (default: build), and
# xvfb-run, xdotool and ImageMagick's import/convert.
set -eu

racine=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$racine/build}
sortie=${2:-$racine/docs/editor.png}
app=$build/Nimbra_artefacts/Release/Standalone/Nimbra
[ -x "$app" ] || app=$(find "$build" -path '*Standalone/Nimbra' -type f -perm -u+x | head -n 1)
[ -x "$app" ] || { echo "Standalone app not found under $build (build Nimbra_Standalone)" >&2; exit 1; }

mkdir -p "$(dirname "$sortie")"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A fresh home: no saved window position or audio settings from earlier runs.
HOME=$scratch xvfb-run -a -s '-screen 0 1280x800x24' sh -c '
    app=$1; sortie=$2; scratch=$3
    "$app" > "$scratch/app.log" 2>&1 &
    pid=$!
    fenetre=$(timeout 30 xdotool search --sync --onlyvisible --name "^Nimbra$" | head -n 1)
    xdotool mousemove 2 798   # off the window: no hover, no tooltip
    sleep 3                   # first paints: background cache, display
    import -window "$fenetre" "$scratch/fenetre.png"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    # The editor is the 1000 x 716 area at the bottom of the window, inside its
    # one-pixel border and under the app'"'"'s own title bar and notice.
    h=$(identify -format "%h" "$scratch/fenetre.png")
    convert "$scratch/fenetre.png" -crop "1000x716+1+$((h - 717))" +repage "$sortie"
' capture "$app" "$sortie" "$scratch"

echo "wrote $sortie"
