#!/usr/bin/env bash
# Runs a command on a virtual X screen of its own and stops that screen when the command
# ends, fails, or this script is stopped (ctest's timeout, a signal).
#
#   ecran_virtuel.sh LARGEURxHAUTEUR COMMAND [ARG...]      exit 77 (skipped) without Xvfb
#
# Xvfb picks a free display number itself and writes it to a pipe (-displayfd), so
# that screens started at the same time never race for one number (xvfb-run -a does),
# and the server is a child of this script, stopped and waited for by its trap
# (xvfb-run, killed, leaves its server and its temporary folder behind). The exit
# code is the command's.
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
Xvfb -displayfd 3 -screen 0 "${taille}x24" -nolisten tcp 3> "$tube/numero" > "$tube/xvfb.log" 2>&1 &
serveur=$!
# The number arrives once the server accepts connections; read with a bound, so that
# a server that fails to start ends the test with its log rather than a hang.
numero=""
exec 4< "$tube/numero"
read -r -t 30 numero <&4 || true
exec 4<&-
if [ -z "$numero" ]; then
    echo "ÉCHEC : Xvfb n'a pas donné de numéro d'écran en 30 s"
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
