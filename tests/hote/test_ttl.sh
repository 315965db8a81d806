#!/usr/bin/env bash
# Validates the LV2 bundle's Turtle against the LV2 schemas with sord_validate.
#
# One kind of report is expected and accepted: "lv2:portProperty" (lv2:enumeration,
# lv2:toggled, pprop:logarithmic) on the choice, switch and geometric parameters. The LV2 schema gives that property
# the domain lv2:Port, but the plug-in's parameters are lv2:Parameter (patch messages),
# and hosts read those hints on parameters too (enumeration menus, toggles), so JUCE
# writes them there on purpose. Any other report fails the test.
#
#   test_ttl.sh BUNDLE [SCHEMAS_DIR]      exit 77 (skipped) without sord_validate
set -u
bundle=$1
schemas=${2:-/usr/lib/lv2}

if ! command -v sord_validate >/dev/null || [ ! -f "$schemas/core.lv2/lv2core.ttl" ]; then
    echo "SKIP: sord_validate (paquet sordi) ou les schémas LV2 (paquet lv2-dev) sont absents"
    exit 77
fi

# The schemas only: plug-in bundles installed beside them (other packages) are not ours
# to judge. Bundles that describe a plug-in are left out.
mapfile -t fichiers < <(find "$schemas" -name '*.ttl' | sort | while read -r f; do
    grep -qs -E 'a +lv2:Plugin|a +<http://lv2plug.in/ns/lv2core#Plugin>' "$(dirname "$f")/manifest.ttl" || echo "$f"
done)
rapport=$(sord_validate "${fichiers[@]}" "$bundle"/*.ttl 2>&1)
echo "$rapport"

# Each report is an "error:" or "warning:" line followed by its subject, predicate, object.
inattendus=$(printf '%s\n' "$rapport" | awk '
    /^(error|warning):/ { if (bloc != "") print bloc; bloc = $0; n = 0; next }
    /^       / && bloc != "" { bloc = bloc " | " $1; next }
    END { if (bloc != "") print bloc }' |
    grep -v -E '^error: Subject not in domain <http://lv2plug.in/ns/lv2core#Port> \| [^ ]+:(type|synchro|toutwet) \| http://lv2plug.in/ns/lv2core#portProperty \| http://lv2plug.in/ns/lv2core#(enumeration|toggled)$' |
    grep -v -E '^error: Subject not in domain <http://lv2plug.in/ns/lv2core#Port> \| [^ ]+:(duree|aigus|graves) \| http://lv2plug.in/ns/lv2core#portProperty \| http://lv2plug.in/ns/ext/port-props#logarithmic$')

if [ -n "$inattendus" ]; then
    echo
    echo "Rapports inattendus :"
    echo "$inattendus"
    exit 1
fi
echo "TTL conforme (hors portProperty des paramètres, attendu)"
