#!/usr/bin/env bash
# The LV2 bundle in headless Ardour (ardour7-lua on Debian 12, ardour8-lua on Debian 13;
# Dummy backend): on a track, the plug-in's controls read their defaults at insert, a
# factory preset's values after load_preset, a value set with set_processor_param, and
# all of them again once the session is saved and reopened in a fresh process; then
# "Retour d'effet" switching 100 % Wet on, and a preset after it leaving it on.
#
#   test_ardour.sh BUNDLE_DIR      exit 77 (skipped) without ardour7-lua or ardour8-lua
set -u
bundle=$(cd "$1" && pwd)
ardour=$(command -v ardour8-lua || command -v ardour7-lua) || { echo "SKIP: ardour7-lua ou ardour8-lua absent (paquet ardour)"; exit 77; }

travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT
export LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2"
# Ardour keeps its configuration and plug-in cache under the user's folders.
export HOME=$travail/maison XDG_CONFIG_HOME=$travail/maison/.config XDG_CACHE_HOME=$travail/maison/.cache
mkdir -p "$HOME"

# Prints "<moment> <symbol> <value>" for every control input of the plug-in.
cat > "$travail/commun.lua" <<'LUA'
function montrer(moment, proc)
  local plug = proc:to_insert():plugin(0)
  local n = 0
  for j = 0, plug:parameter_count() - 1 do
    if plug:parameter_is_control(j) and plug:parameter_is_input(j) then
      local v = ARDOUR.LuaAPI.get_processor_param(proc, n, true)
      print(string.format("%s %s %g", moment, plug:parameter_label(j), v))
      n = n + 1
    end
  end
end
LUA

cat > "$travail/creer.lua" <<LUA
dofile("$travail/commun.lua")
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session("$travail/session", "essai", 48000)
assert(s, "session non créée")
local tr = s:new_audio_track(2, 2, nil, 1, "Piste", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(s, "https://nimbra.audio/plugins/nimbra", ARDOUR.PluginType.LV2, "")
assert(not proc:isnil(), "plug-in introuvable")
tr:add_processor_by_index(proc, 0, nil, true)
montrer("insertion", proc)
local plug = proc:to_insert():plugin(0)
local pr = plug:preset_by_label("Grande salle nappes")
assert(pr, "préréglage introuvable")
plug:load_preset(pr)
montrer("prereglage", proc)
-- Mix is the tenth control.
ARDOUR.LuaAPI.set_processor_param(proc, 9, 40)
montrer("reglage", proc)
s:save_state("", false, false, false, false, false)
-- After the save: "Retour d'effet" switches 100 % Wet on; the next preset leaves it on.
plug:load_preset(plug:preset_by_label("Retour d'effet"))
montrer("bus", proc)
plug:load_preset(pr)
montrer("busPuisSalle", proc)
close_session()
LUA

cat > "$travail/rouvrir.lua" <<LUA
dofile("$travail/commun.lua")
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session("$travail/session", "essai")
assert(s, "session non rouverte")
montrer("rouvert", s:route_by_name("Piste"):nth_plugin(0))
close_session()
LUA

timeout 300 "$ardour" "$travail/creer.lua" > "$travail/creer.log" 2>&1
timeout 300 "$ardour" "$travail/rouvrir.lua" > "$travail/rouvrir.log" 2>&1
cat "$travail/creer.log" "$travail/rouvrir.log" | grep -E '^(insertion|prereglage|reglage|rouvert|bus|busPuisSalle) ' > "$travail/lu"

echecs=0
attendre() { # moment name value
    local lu
    lu=$(awk -v m="$1" -v n="$2" '$1 == m { $1 = ""; v = $NF; $NF = ""; gsub(/^ +| +$/, ""); if ($0 == n) print v }' "$travail/lu")
    if [ "$lu" = "$3" ]; then
        echo "ok     $1 : $2 = $3"
    else
        echo "ECHEC  $1 : $2 = '${lu}', attendu $3"
        echecs=$((echecs + 1))
    fi
}
# Defaults at insert; "Grande salle nappes": Hall, 5.5 s, 40 ms, Size 90, 7 kHz, 120 Hz,
# Mix 35; then Mix 40 by hand; 100 % Wet left off by the preset.
for m in insertion; do
    attendre $m Type 1; attendre $m Decay 1.8; attendre $m Pre-Delay 20; attendre $m Size 50
    attendre $m "High Cut" 9000; attendre $m "Low Cut" 200; attendre $m Mix 25; attendre $m "100% Wet" 0
done
for m in prereglage reglage rouvert; do
    attendre $m Type 2; attendre $m Decay 5.5; attendre $m Pre-Delay 40; attendre $m Size 90
    attendre $m "High Cut" 7000; attendre $m "Low Cut" 120; attendre $m "100% Wet" 0
done
attendre prereglage Mix 35
attendre reglage Mix 40
attendre rouvert Mix 40
# "Retour d'effet": Plate, 2 s, 100 % Wet on; "Grande salle nappes" after it keeps it on.
attendre bus Type 1; attendre bus Decay 2; attendre bus "100% Wet" 1
attendre busPuisSalle Type 2; attendre busPuisSalle Decay 5.5; attendre busPuisSalle "100% Wet" 1

if [ $echecs -ne 0 ]; then
    echo "--- journaux d'Ardour (fin)"
    tail -n 30 "$travail/creer.log" "$travail/rouvrir.log"
    exit 1
fi
echo "Ardour : tout lu comme attendu"
