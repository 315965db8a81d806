#!/usr/bin/env bash
# The LV2 bundle in headless Ardour (ardour7-lua on Debian 12, ardour8-lua on Debian 13;
# Dummy backend): on a track, the plug-in's controls read their defaults at insert, a
# factory preset's values after load_preset, a value set with set_processor_param, and
# all of them again once the session is saved and reopened in a fresh process; then
# "Retour d'effet" switching 100 % Wet on, and a preset after it leaving it on. With the
# link monitor given, it plays the analyser on loopback ports of the test's own: its
# "regler" (Size 80) reaches the plug-in with the window closed, where Ardour cannot be
# told of it; the plug-in says so, refuses it, and reports the Size Ardour shows (90),
# before and after the session is reopened.
#
#   test_ardour.sh BUNDLE_DIR [MONITEUR]      exit 77 (skipped) without ardour7-lua or ardour8-lua
set -u
bundle=$(cd "$1" && pwd)
moniteur=${2:-}
ardour=$(command -v ardour8-lua || command -v ardour7-lua) || { echo "SKIP: ardour7-lua ou ardour8-lua absent (paquet ardour)"; exit 77; }

travail=$(mktemp -d)
pid_moniteur=
trap '[ -n "$pid_moniteur" ] && kill "$pid_moniteur" 2>/dev/null; rm -rf "$travail"' EXIT
export LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2"
# Ardour keeps its configuration and plug-in cache under the user's folders.
export HOME=$travail/maison XDG_CONFIG_HOME=$travail/maison/.config XDG_CACHE_HOME=$travail/maison/.cache
mkdir -p "$HOME"

# The analyser: six free ports from a random base, the monitor on the first, its
# commands read from a pipe the Lua scripts write to.
touch "$travail/lien.log"
if [ -n "$moniteur" ]; then
    mkfifo "$travail/commandes"
    exec 3<>"$travail/commandes"
    for essai in $(seq 20); do
        port=$((20000 + RANDOM % 20000))
        "$moniteur" --port "$port" --json --duree 600 <&3 > "$travail/lien.log" 2>&1 &
        pid_moniteur=$!
        sleep 0.2
        if kill -0 "$pid_moniteur" 2>/dev/null; then break; fi
        pid_moniteur=
    done
    [ -n "$pid_moniteur" ] || { echo "ECHEC  aucun port libre pour le moniteur"; exit 1; }
    export ORVANEL_PORT_ESSAI=$port
fi

# Prints "<moment> <symbol> <value>" for every control input of the plug-in.
cat > "$travail/commun.lua" <<LUA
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

lien = os.getenv("ORVANEL_PORT_ESSAI") ~= nil

-- Waits (at most 30 s) until the link monitor has logged a message of that type from plug-in
-- number k.
function attendreLien(k, type)
  for essai = 1, 300 do
    local f = io.open("$travail/lien.log", "r")
    local texte = f and f:read("*a") or ""
    if f then f:close() end
    if texte:find("[#" .. k .. "] {\"type\": \"" .. type .. "\"", 1, true) then return end
    ARDOUR.LuaAPI.usleep(100000)
  end
  print(type .. " " .. k .. " jamais vu")
end

-- Has the monitor send a command to every connected plug-in.
function commander(ligne)
  local f = io.open("$travail/commandes", "w")
  f:write(ligne .. "\n")
  f:close()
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
-- The analyser sets Size 80, which Ardour cannot be told of.
-- Once the plug-in reports the preset and Mix 40 (its ports applied by a run; its
-- hello came before), as a session long settled.
if lien then
  attendreLien(1, "parametres")
  commander("regler taille 80")
  attendreLien(1, "refus")
end
montrer("lien", proc)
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
if lien then attendreLien(2, "bonjour") end
close_session()
LUA

timeout 300 "$ardour" "$travail/creer.lua" > "$travail/creer.log" 2>&1
timeout 300 "$ardour" "$travail/rouvrir.lua" > "$travail/rouvrir.log" 2>&1
cat "$travail/creer.log" "$travail/rouvrir.log" | grep -E '^(insertion|prereglage|reglage|lien|rouvert|bus|busPuisSalle) ' > "$travail/lu"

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
for m in prereglage reglage lien rouvert; do
    attendre $m Type 2; attendre $m Decay 5.5; attendre $m Pre-Delay 40; attendre $m Size 90
    attendre $m "High Cut" 7000; attendre $m "Low Cut" 120; attendre $m "100% Wet" 0
done
attendre prereglage Mix 35
attendre reglage Mix 40
attendre rouvert Mix 40
# "Retour d'effet": Plate, 2 s, 100 % Wet on; "Grande salle nappes" after it keeps it on.
attendre bus Type 1; attendre bus Decay 2; attendre bus "100% Wet" 1
attendre busPuisSalle Type 2; attendre busPuisSalle Decay 5.5; attendre busPuisSalle "100% Wet" 1

# What the plug-in told the analyser: each instance (the session's, then the reopened
# one) says Ardour cannot follow, the first refuses Size 80, and the last Size each
# reports is the 90 Ardour shows.
if [ -n "$moniteur" ]; then
    python3 - "$travail/lien.log" > "$travail/lien.lu" <<'PY'
import json, re, sys
dernier, suivi, refus = {}, {}, {}
for ligne in open(sys.argv[1], encoding="utf-8"):
    m = re.match(r"\[#(\d+)\] (\{.*\})$", ligne.strip())
    if not m:
        continue
    k, msg = m.group(1), json.loads(m.group(2))
    if msg.get("type") == "bonjour":
        suivi[k] = msg.get("suivi")
    if msg.get("type") == "refus":
        refus[k] = msg.get("parametre")
    for p in msg.get("parametres") or []:
        if p.get("id") == "taille":
            dernier[k] = round(p.get("brut"), 3)
for k in ("1", "2"):
    print(f"{k} suivi={suivi.get(k)} refus={refus.get(k)} taille={dernier.get(k)}")
PY
    for attendu in "1 suivi=False refus=taille taille=90.0" "2 suivi=False refus=None taille=90.0"; do
        k=${attendu%% *}
        lu=$(grep "^$k " "$travail/lien.lu")
        if [ "$lu" = "$attendu" ]; then
            echo "ok     lien : $lu"
        else
            echo "ECHEC  lien : '$lu', attendu '$attendu'"
            echecs=$((echecs + 1))
        fi
    done
fi

if [ $echecs -ne 0 ]; then
    echo "--- journaux d'Ardour (fin)"
    tail -n 30 "$travail/creer.log" "$travail/rouvrir.log"
    exit 1
fi
echo "Ardour : tout lu comme attendu"
