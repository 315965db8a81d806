# Rewrites the scale points of the generated LV2 description (dsp.ttl) as plain values.
#
# JUCE 7.0.5 declares a choice or switch parameter with a plain range and default
# (Type: minimum 0, maximum 3, default 1) but writes its scale points as normalised
# values (Room 0, Plate 0.333333, Hall 0.666667, Vocal 1). Hosts then label the values
# wrongly and, from an enumeration menu, send the wrong value ("Vocal" sends 1, which
# is Plate). The points of such a parameter are its integer steps min, min + 1, ... max,
# in order; writing them so is also right if JUCE already did.
#
#   cmake -DTTL=path/to/dsp.ttl -P points_echelle.cmake

if(NOT EXISTS "${TTL}")
    message(FATAL_ERROR "points_echelle: ${TTL} introuvable")
endif()

file(READ "${TTL}" texte)
# Protect the characters that CMake lists treat specially, then split into lines.
string(REPLACE "@" "@AR@" texte "${texte}")
string(REPLACE ";" "@PV@" texte "${texte}")
string(REPLACE "[" "@CO@" texte "${texte}")
string(REPLACE "]" "@CF@" texte "${texte}")
string(REPLACE "\\" "@AS@" texte "${texte}")
string(REPLACE "\n" ";" lignes "${texte}")

set(sortie "")
set(minimum "")
set(maximum "")
set(point 0)
set(parametre "")

function(verifier_bloc)
    if(point GREATER 0)
        math(EXPR attendus "${maximum} - ${minimum} + 1")
        if(NOT point EQUAL attendus)
            message(FATAL_ERROR "points_echelle: ${parametre} a ${point} points pour ${minimum}..${maximum}")
        endif()
    endif()
endfunction()

foreach(ligne IN LISTS lignes)
    if(ligne MATCHES "^plug:")
        verifier_bloc()
        set(parametre "${ligne}")
        set(minimum "")
        set(maximum "")
        set(point 0)
    elseif(ligne MATCHES "lv2:minimum (-?[0-9]+)(\\.0*)?[ \t]*(@PV@)?[ \t]*$")
        set(minimum "${CMAKE_MATCH_1}")
    elseif(ligne MATCHES "lv2:maximum (-?[0-9]+)(\\.0*)?[ \t]*(@PV@)?[ \t]*$")
        set(maximum "${CMAKE_MATCH_1}")
    elseif(ligne MATCHES "^([ \t]*rdf:value )[-+0-9.eE]+([ \t]*@PV@.*)$")
        if(minimum STREQUAL "" OR maximum STREQUAL "")
            message(FATAL_ERROR "points_echelle: ${parametre} a des points sans plage entière")
        endif()
        math(EXPR valeur "${minimum} + ${point}")
        set(ligne "${CMAKE_MATCH_1}${valeur}${CMAKE_MATCH_2}")
        math(EXPR point "${point} + 1")
    endif()
    string(APPEND sortie "${ligne}\n")
endforeach()
verifier_bloc()

# file(READ) kept the final newline as an empty last line: drop the extra one.
string(REGEX REPLACE "\n$" "" sortie "${sortie}")
string(REPLACE "@AS@" "\\" sortie "${sortie}")
string(REPLACE "@CF@" "]" sortie "${sortie}")
string(REPLACE "@CO@" "[" sortie "${sortie}")
string(REPLACE "@PV@" ";" sortie "${sortie}")
string(REPLACE "@AR@" "@" sortie "${sortie}")
file(WRITE "${TTL}" "${sortie}")
