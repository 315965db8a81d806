#!/usr/bin/env bash
# Measures the console with 64 instances (nimbra-essaim: the plug-in's own link member,
# "mesures" every 0.3 s each): the console's CPU and memory over the window, and the
# page's frame rate in headless chromium. Not a test: figures for docs/MESURES.md.
#
#   tests/console/mesurer_64.sh BUILD_DIR [SECONDS]     (BUILD_DIR/console-npm holds puppeteer-core)
set -eu
b=$(cd "$1" && pwd)
duree=${2:-20}
ici=$(cd "$(dirname "$0")" && pwd)
travail=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$travail"' EXIT
export ORVANEL_PORT_ESSAI=$((30000 + RANDOM % 20000))

"$b/console/nimbra-console" --http 0 > "$travail/console.out" &
console=$!
pids+=($console)
for _ in $(seq 50); do [ -s "$travail/console.out" ] && break; sleep 0.1; done
adresse=$(head -n 1 "$travail/console.out")
"$b/tests/console/nimbra-essaim" 64 > "$travail/essaim.out" &
pids+=($!)
for _ in $(seq 300); do grep -q "reliée" "$travail/essaim.out" && break; sleep 0.1; done
cat "$travail/essaim.out"

tic=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$console/stat"; }
c0=$(cpu); t0=$(date +%s.%N)
cp "$ici/page/cadence.mjs" "$ici/page/chromium.mjs" "$b/console-npm/"
node "$b/console-npm/cadence.mjs" "$adresse" "$duree" "${CAPTURE:-}"
c1=$(cpu); t1=$(date +%s.%N)
awk -v c="$((c1 - c0))" -v tic="$tic" -v t0="$t0" -v t1="$t1" \
    'BEGIN { printf "console : %.1f %% d un cœur pendant %.0f s (page ouverte comprise)\n", 100 * c / tic / (t1 - t0), t1 - t0 }'
grep -E "VmRSS|VmHWM" "/proc/$console/status" | awk '{ printf "console : %s %.1f Mo\n", $1, $2 / 1024 }'
