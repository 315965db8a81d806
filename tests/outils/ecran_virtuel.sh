#!/usr/bin/env bash
# Runs a command on a virtual X screen of its own and stops that screen when the command
# ends, fails, or this script is stopped (ctest's timeout, a signal).
#
#   ecran_virtuel.sh LARGEURxHAUTEUR COMMAND [ARG...]      exit 77 (skipped) without Xvfb
#
# Numbers are tried from a random one between 100 and 899: a server started on a
# number already taken (its lock file is made atomically) exits at once and the next
# is tried, so that screens started at the same time never share one (xvfb-run -a
# races), and :0, where JUCE goes when DISPLAY is unset, is never taken from under the
# tests that run without a screen. The server writes its number to a pipe once it
# accepts connections (-displayfd). It is a child of this script, stopped and waited
# for by its trap (xvfb-run, killed, leaves its server and its temporary folder
# behind). The exit code is the command's.
set -u
taille=$1
shift
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb absent (paquet xvfb)"; exit 77; }

serveur="" enfant="" tube=""
finir() {
    local code=$?
    trap - EXIT TERM INT HUP
    if [ -n "$enfant" ]; then
        kill -TERM "$enfant" 2>/dev/null
        wait "$enfant" 2>/dev/null
    fi
    if [ -n "$serveur" ]; then
        kill -TERM "$serveur" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$serveur" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$serveur" 2>/dev/null
        wait "$serveur" 2>/dev/null
    fi
    [ -n "$tube" ] && rm -rf "$tube"
    exit "$code"
}
trap finir EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

tube=$(mktemp -d)
mkfifo "$tube/numero"
numero=""
premier=$((100 + RANDOM % 800))
for essai in $(seq 0 49); do
    n=$((100 + (premier - 100 + essai) % 800))
    Xvfb ":$n" -displayfd 3 -screen 0 "${taille}x24" -nolisten tcp 3> "$tube/numero" > "$tube/xvfb.log" 2>&1 &
    serveur=$!
    # The number arrives once the server accepts connections, nothing if it exits (the
    # number was taken); read with a bound, so that a server that hangs ends the test
    # with its log rather than a hang.
    exec 4< "$tube/numero"
    read -r -t 30 numero <&4 || true
    exec 4<&-
    [ -n "$numero" ] && break
    wait "$serveur" 2>/dev/null
    serveur=""
    grep -q -E "already (active|running)" "$tube/xvfb.log" || break
done
if [ -z "$numero" ]; then
    echo "ÉCHEC : Xvfb n'a pas démarré d'écran virtuel"
    cat "$tube/xvfb.log"
    exit 1
fi
export DISPLAY=:$numero
# In the background, so that a signal reaches the trap at once instead of after the
# command (bash runs traps only between foreground commands).
"$@" &
enfant=$!
wait "$enfant"
code=$?
enfant=""
exit "$code"
