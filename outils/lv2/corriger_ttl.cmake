# Corrects the LV2 description JUCE 7.0.5 generates for the plug-in (run after JUCE's
# helper has written it; idempotent, so it can run after every link).
#
#   cmake -DBUNDLE=path/to/Nimbra.lv2 -P corriger_ttl.cmake
#
# dsp.ttl
# - Scale points of choice and switch parameters. JUCE declares them with a plain
#   range and default (Type: minimum 0, maximum 3, default 1) but writes the points as
#   normalised values (Room 0, Plate 0.333333, Hall 0.666667, Vocal 1). Hosts then label
#   the values wrongly and an enumeration menu sends the wrong value ("Vocal" sends 1,
#   which is Plate). The points of such a parameter are its integer steps min, min + 1,
#   ... max, in order.
# - The plug-in is also declared a doap:Project, the class its doap:maintainer and
#   doap:release properties belong to (as LV2's own example plug-ins do).
# - The maintainer's e-mail becomes a mailto: URI (JUCE writes it as a relative URI,
#   which resolves to a file inside the bundle).
# - The "Program" property that JUCE's program presets use gets a definition, and so
#   does the "StateString" property that holds a whole state (the factory presets).
# - Units (s, ms, Hz, %) and logarithmic hints on the parameters; 100 % Wet is a
#   toggle; the version numbers; the input group's name with its accent.
# manifest.ttl
# - JUCE's preset for the unnamed program is dropped.
# ui.ttl
# - ui:noUserResize is a feature, not extension data, and opts:interface is extension
#   data, not a feature: each is dropped from the list where it does not belong (it is
#   also declared in the right one).

cmake_policy(SET CMP0057 NEW)

if(NOT IS_DIRECTORY "${BUNDLE}")
    message(FATAL_ERROR "corriger_ttl: ${BUNDLE} introuvable")
endif()

# Reads a Turtle file as a CMake list of lines, with the characters that CMake lists
# treat specially protected.
function(lire fichier resultat)
    file(READ "${fichier}" texte)
    string(REPLACE "@" "@AR@" texte "${texte}")
    string(REPLACE ";" "@PV@" texte "${texte}")
    string(REPLACE "[" "@CO@" texte "${texte}")
    string(REPLACE "]" "@CF@" texte "${texte}")
    string(REPLACE "\\" "@AS@" texte "${texte}")
    string(REGEX REPLACE "\n$" "" texte "${texte}")
    string(REPLACE "\n" ";" lignes "${texte}")
    set(${resultat} "${lignes}" PARENT_SCOPE)
endfunction()

function(ecrire fichier lignes)
    set(texte "")
    foreach(ligne IN LISTS lignes)
        string(APPEND texte "${ligne}\n")
    endforeach()
    string(REPLACE "@AS@" "\\" texte "${texte}")
    string(REPLACE "@CF@" "]" texte "${texte}")
    string(REPLACE "@CO@" "[" texte "${texte}")
    string(REPLACE "@PV@" ";" texte "${texte}")
    string(REPLACE "@AR@" "@" texte "${texte}")
    file(WRITE "${fichier}" "${texte}")
endfunction()

# ------------------------------------------------------------------ dsp.ttl
set(dsp "${BUNDLE}/dsp.ttl")
lire("${dsp}" lignes)
cmake_path(GET BUNDLE FILENAME nom)

# Units of the parameters (LV2 units), and the parameters whose knob travels
# geometrically (a logarithmic hint for generic host interfaces).
set(unite_duree s)
set(unite_predelai ms)
set(unite_aigus hz)
set(unite_graves hz)
foreach(id taille largeur ducking mix)
    set(unite_${id} pc)
endforeach()
set(logarithmiques duree aigus graves)
# LV2 versions have a minor and a micro number only, and an odd minor marks a
# development version: release 1.0.0 is declared as minor 2, micro 0 (the first
# stable release), and the full number stays in doap:revision.
set(version_mineure 2)
set(version_micro 0)

set(sortie "")
set(minimum "")
set(maximum "")
set(point 0)
set(parametre "")
set(uri "")
set(programme_defini FALSE)
set(etat_defini FALSE)

macro(verifier_bloc)
    if(point GREATER 0)
        math(EXPR attendus "${maximum} - ${minimum} + 1")
        if(NOT point EQUAL attendus)
            message(FATAL_ERROR "corriger_ttl: ${parametre} a ${point} points pour ${minimum}..${maximum}")
        endif()
    endif()
endmacro()

foreach(ligne IN LISTS lignes)
    if(ligne MATCHES "^plug:" OR ligne MATCHES "^<")
        verifier_bloc()
        set(parametre "${ligne}")
        set(minimum "")
        set(maximum "")
        set(point 0)
        if(ligne MATCHES "^<([^>:]+://[^>]+)>$" AND uri STREQUAL "")
            set(uri "${CMAKE_MATCH_1}")
        endif()
        if(ligne MATCHES ":Program>")
            set(programme_defini TRUE)
        endif()
        if(ligne MATCHES ":StateString>")
            set(etat_defini TRUE)
        endif()
    elseif(ligne MATCHES "lv2:minimum (-?[0-9]+)(\\.0*)?[ \t]*(@PV@)?[ \t]*$")
        set(minimum "${CMAKE_MATCH_1}")
    elseif(ligne MATCHES "lv2:maximum (-?[0-9]+)(\\.0*)?[ \t]*(@PV@)?[ \t]*$")
        set(maximum "${CMAKE_MATCH_1}")
    elseif(ligne MATCHES "^([ \t]*rdf:value )[-+0-9.eE]+([ \t]*@PV@.*)$")
        if(minimum STREQUAL "" OR maximum STREQUAL "")
            message(FATAL_ERROR "corriger_ttl: ${parametre} a des points sans plage entière")
        endif()
        math(EXPR valeur "${minimum} + ${point}")
        set(ligne "${CMAKE_MATCH_1}${valeur}${CMAKE_MATCH_2}")
        math(EXPR point "${point} + 1")
    elseif(parametre MATCHES "^plug:" AND (ligne MATCHES "^\tunits:unit units:[a-z]+ @PV@$"
                                         OR ligne STREQUAL "\tlv2:portProperty pprop:logarithmic @PV@"))
        continue() # written by an earlier run: written again after the label
    elseif(ligne MATCHES "^([ \t]*)rdfs:label \"[^\"]*\"[ \t]*@PV@$" AND parametre MATCHES "^plug:([a-z]+)$")
        # Units and logarithmic hints after the parameter's label.
        set(id "${CMAKE_MATCH_1}")
        list(APPEND sortie "${ligne}")
        if(DEFINED unite_${id})
            list(APPEND sortie "\tunits:unit units:${unite_${id}} @PV@")
        endif()
        if(id IN_LIST logarithmiques)
            list(APPEND sortie "\tlv2:portProperty pprop:logarithmic @PV@")
        endif()
        continue()
    elseif(ligne MATCHES "^([ \t]*lv2:portProperty )lv2:enumeration , lv2:toggled([ \t]*@PV@)$")
        # A switch is a toggle, not a two-item menu.
        set(ligne "${CMAKE_MATCH_1}lv2:toggled${CMAKE_MATCH_2}")
    elseif(ligne MATCHES "^([ \t]*lv2:name )\"Entree\"(.*)$")
        set(ligne "${CMAKE_MATCH_1}\"Entrée\"${CMAKE_MATCH_2}")
    elseif(ligne MATCHES "^([ \t]*lv2:minorVersion )[0-9]+([ \t]*@PV@)$")
        set(ligne "${CMAKE_MATCH_1}${version_mineure}${CMAKE_MATCH_2}")
    elseif(ligne MATCHES "^([ \t]*lv2:microVersion )[0-9]+([ \t]*@PV@)$")
        set(ligne "${CMAKE_MATCH_1}${version_micro}${CMAKE_MATCH_2}")
    elseif(ligne MATCHES "^([ \t]*)a lv2:Plugin[ \t]*@PV@$")
        set(ligne "${CMAKE_MATCH_1}a lv2:Plugin , doap:Project @PV@")
    elseif(ligne MATCHES "^([ \t]*foaf:mbox <)([^:>]+@AR@[^>]+>.*)$")
        set(ligne "${CMAKE_MATCH_1}mailto:${CMAKE_MATCH_2}")
    endif()
    list(APPEND sortie "${ligne}")
endforeach()
verifier_bloc()

if(NOT programme_defini AND NOT uri STREQUAL "")
    list(APPEND sortie
        "<${uri}:Program>"
        "\ta rdf:Property @PV@"
        "\trdfs:label \"program\" @PV@"
        "\trdfs:comment \"Index of the program a preset selects.\" @PV@"
        "\trdfs:range xsd:int ."
        "")
endif()
if(NOT etat_defini AND NOT uri STREQUAL "")
    list(APPEND sortie
        "<${uri}:StateString>"
        "\ta rdf:Property @PV@"
        "\trdfs:label \"state\" @PV@"
        "\trdfs:comment \"The plug-in's saved state, as text (the factory presets hold one).\" @PV@"
        "\trdfs:range xsd:string ."
        "")
endif()
ecrire("${dsp}" "${sortie}")

# ------------------------------------------------------------------ manifest.ttl
# JUCE declares one preset per program; the plug-in's only program has no name, so
# that preset has an empty label and does nothing. The factory presets are added by
# nimbra-prereglages instead.
set(manifeste "${BUNDLE}/manifest.ttl")
lire("${manifeste}" lignes)
set(sortie "")
set(dans_programme FALSE)
foreach(ligne IN LISTS lignes)
    if(ligne MATCHES "^<[^>]+:preset[0-9]+>$")
        set(dans_programme TRUE)
    endif()
    if(dans_programme)
        if(ligne MATCHES " \\.$")
            set(dans_programme FALSE)
        endif()
        continue()
    endif()
    list(APPEND sortie "${ligne}")
endforeach()
ecrire("${manifeste}" "${sortie}")

# ------------------------------------------------------------------ ui.ttl
set(ui "${BUNDLE}/ui.ttl")
if(EXISTS "${ui}")
    lire("${ui}" lignes)
    set(sortie "")
    set(predicat "")
    foreach(ligne IN LISTS lignes)
        if(ligne MATCHES "^\t([a-zA-Z0-9]+:[a-zA-Z0-9]+)[ \t]*$")
            set(predicat "${CMAKE_MATCH_1}")
        endif()
        set(retirer FALSE)
        if(predicat STREQUAL "lv2:extensionData" AND ligne MATCHES "^\t\tui:noUserResize[ \t]*(,|@PV@)$")
            set(retirer TRUE)
        elseif(predicat STREQUAL "lv2:optionalFeature" AND ligne MATCHES "^\t\topts:interface[ \t]*(,|@PV@)$")
            set(retirer TRUE)
        endif()
        if(retirer)
            # The last item of a list carries the ';': hand it to the previous item.
            if(CMAKE_MATCH_1 STREQUAL "@PV@")
                list(POP_BACK sortie precedente)
                string(REGEX REPLACE ",[ \t]*$" "@PV@" precedente "${precedente}")
                list(APPEND sortie "${precedente}")
            endif()
        else()
            list(APPEND sortie "${ligne}")
        endif()
    endforeach()
    ecrire("${ui}" "${sortie}")
endif()
