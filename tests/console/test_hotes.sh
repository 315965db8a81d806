#!/usr/bin/env bash
# The LV2 bundle in real hosts joining a real console, one after the other: headless
# Ardour 7 (ardour7-lua, Dummy backend) and jalv (a JACK server of our own, dummy
# backend). JUCE names neither (it knows Ardour by the file name of its GUI program,
# "ardour-7…", not by "luasession", and does not know jalv), so each card must be named
# by the format, "LV2", from the plug-in's own bonjour. Each host is left out when it
# is not installed; exit 77 (skipped) when neither is.
#
#   test_hotes.sh CONSOLE BUNDLE_DIR
set -u
console=$1
bundle=$(cd "$2" && pwd)
uri=https://nimbra.audio/plugins/nimbra
command -v curl >/dev/null || { echo "SKIP: curl absent"; exit 77; }
ardour=0 jalv=0
command -v ardour7-lua >/dev/null && ardour=1
command -v jalv >/dev/null && command -v jackd >/dev/null && command -v jack_lsp >/dev/null && jalv=1
[ $ardour -eq 1 ] || [ $jalv -eq 1 ] || { echo "SKIP: ni ardour7-lua ni jalv et jackd"; exit 77; }

. "$(dirname "$0")/console_essai.sh"
set -m # each background job in its own process group, ended whole

export LV2_PATH="$(dirname "$bundle")"
export HOME=$travail/maison XDG_CONFIG_HOME=$travail/maison/.config XDG_CACHE_HOME=$travail/maison/.cache
mkdir -p "$HOME"
export ORVANEL_PORT_ESSAI=$((30000 + RANDOM % 20000))
demarrer_console "$console"

echecs=0
# Waits up to 30 s for an instance whose hote, format and logiciel are as given.
attendre_carte() { # label hote format logiciel
    local motif="\"logiciel\": \"$4\", \"format\": \"$3\", \"hote\": \"$2\""
    for _ in $(seq 300); do instances | grep -qF "$motif" && { echo "réussi : $1 : $motif"; return 0; }; sleep 0.1; done
    echo "ÉCHEC : $1 : pas d'instance $motif dans $(instances | head -c 600)"
    echecs=$((echecs + 1))
    return 1
}

if [ $ardour -eq 1 ]; then
    # The session stays open until the console has seen the instance (a file says so).
    cat > "$travail/ardour.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session("$travail/session", "essai", 48000)
assert(s, "session non créée")
local tr = s:new_audio_track(2, 2, nil, 1, "Voix lead", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(s, "$uri", ARDOUR.PluginType.LV2, "")
assert(not proc:isnil(), "plug-in introuvable")
tr:add_processor_by_index(proc, 0, nil, true)
for _ = 1, 600 do
  local f = io.open("$travail/vu", "r")
  if f then f:close() break end
  ARDOUR.LuaAPI.usleep(100000)
end
close_session()
LUA
    timeout 120 ardour7-lua "$travail/ardour.lua" > "$travail/ardour.log" 2>&1 &
    pids+=($!)
    attendre_carte "Ardour" "LV2" "LV2" "Unknown" || tail -n 20 "$travail/ardour.log"
    touch "$travail/vu"
    # The session closed, its instance leaves the console.
    for _ in $(seq 300); do instances | grep -q '"uuid"' || break; sleep 0.1; done
    instances | grep -q '"uuid"' && { echo "ÉCHEC : l'instance d'Ardour reste après la session"; echecs=$((echecs + 1)); }
fi

if [ $jalv -eq 1 ]; then
    # A server named after this test and this build, not this run: JACK frees a killed
    # server's slot only when one of the same name starts again.
    export JACK_DEFAULT_SERVER=nimbra-console-hotes-$(printf '%s' "$console" | cksum | cut -d ' ' -f 1) JACK_NO_START_SERVER=1
    jackd -r -d dummy -r 48000 -p 256 > "$travail/jackd.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q system:playback_1 && break; sleep 0.1; done
    # jalv reads commands on its standard input and stops at its end: keep it open.
    (sleep 600 | jalv -n nimbra-essai "$uri" > "$travail/jalv.log" 2>&1) &
    pids+=($!)
    attendre_carte "jalv" "LV2" "LV2" "Unknown" || tail -n 20 "$travail/jalv.log"
fi

[ $echecs -eq 0 ] || exit 1
