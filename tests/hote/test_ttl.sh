#!/usr/bin/env bash
# Validates the LV2 bundle's Turtle against the LV2 schemas with sord_validate.
#
# Any report fails the test.
#
#   test_ttl.sh BUNDLE [SCHEMAS_DIR]      exit 77 (skipped) without sord_validate
set -u
bundle=$1
schemas=${2:-/usr/lib/lv2}

if ! command -v sord_validate >/dev/null || [ ! -f "$schemas/core.lv2/lv2core.ttl" ]; then
    echo "SKIP: sord_validate (paquet sordi) ou les schémas LV2 (paquet lv2-dev) sont absents"
    exit 77
fi

# The bundle must describe a plug-in: sord_validate finds nothing wrong in an empty
# folder. Its manifest types the plug-in and sends hosts to its files (rdfs:seeAlso),
# each of which must be there and hold statements.
[ -s "$bundle/manifest.ttl" ] || { echo "ÉCHEC : pas de manifest.ttl dans $bundle"; exit 1; }
base=file://$(cd "$bundle" && pwd)/
triplets() { sordi -i turtle -o ntriples "$1" "$base" 2>/dev/null; }
triplets "$bundle/manifest.ttl" | grep -q '<http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/lv2core#Plugin> \.' \
    || { echo "ÉCHEC : $bundle/manifest.ttl ne décrit aucun lv2:Plugin"; exit 1; }
mapfile -t decrits < <(triplets "$bundle/manifest.ttl" \
    | awk '$2 == "<http://www.w3.org/2000/01/rdf-schema#seeAlso>" { print $3 }' | sed 's|^<file://||; s|>$||' | sort -u)
[ ${#decrits[@]} -gt 0 ] || { echo "ÉCHEC : le manifeste ne renvoie à aucun fichier (rdfs:seeAlso)"; exit 1; }
for f in "${decrits[@]}"; do
    [ "$(triplets "$f" | grep -c .)" -gt 0 ] || { echo "ÉCHEC : $f, nommé par le manifeste, est absent ou vide"; exit 1; }
done
echo "manifeste : un lv2:Plugin, ${#decrits[@]} fichiers décrits"

# The schemas only: plug-in bundles installed beside them (other packages) are not ours
# to judge. Bundles that describe a plug-in are left out.
mapfile -t fichiers < <(find "$schemas" -name '*.ttl' | sort | while read -r f; do
    grep -qs -E 'a +lv2:Plugin|a +<http://lv2plug.in/ns/lv2core#Plugin>' "$(dirname "$f")/manifest.ttl" || echo "$f"
done)
paquet=("$bundle"/*.ttl)
rapport=$(sord_validate "${fichiers[@]}" "${paquet[@]}" 2>&1)
echo "$rapport"
# Every file given was read: the count sord_validate gives is the schemas' and ours.
lus=$((${#fichiers[@]} + ${#paquet[@]}))
printf '%s\n' "$rapport" | grep -q -E "^Found 0 errors among $lus files" \
    || { echo "ÉCHEC : sord_validate n'a pas lu les $lus fichiers sans erreur"; exit 1; }

# Each report is an "error:" or "warning:" line followed by its subject, predicate, object.
rapports=$(printf '%s\n' "$rapport" | awk '
    /^(error|warning):/ { if (bloc != "") print bloc; bloc = $0; n = 0; next }
    /^       / && bloc != "" { bloc = bloc " | " $1; next }
    END { if (bloc != "") print bloc }')

if [ -n "$rapports" ]; then
    echo
    echo "Rapports :"
    echo "$rapports"
    exit 1
fi
echo "TTL conforme"
