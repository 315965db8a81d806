# Embedded artwork of the editor, compiled into the plug-in as constant byte arrays:
#   decorclair::donnees / donneesSize      the background picture (JPEG)
#   tracelogo::logobarres_svgd ...         the logo's path data (SVG path syntax)
# The picture is written by outils/decor (nimbra-decor), the path data by
# outils/decor/logo.py; both outputs are kept in this folder.
set(NIMBRA_RESSOURCES ${CMAKE_CURRENT_LIST_DIR})

# The array takes its name from the file: copy the picture under the name it is read by.
configure_file(${NIMBRA_RESSOURCES}/decor.jpg
    ${CMAKE_CURRENT_BINARY_DIR}/ressources/decorclair/donnees COPYONLY)
juce_add_binary_data(NimbraDecor
    HEADER_NAME DecorClair.h
    NAMESPACE decorclair
    SOURCES ${CMAKE_CURRENT_BINARY_DIR}/ressources/decorclair/donnees)

juce_add_binary_data(NimbraTracesLogo
    HEADER_NAME TracesLogo.h
    NAMESPACE tracelogo
    SOURCES
        ${NIMBRA_RESSOURCES}/logo-barres.svgd
        ${NIMBRA_RESSOURCES}/logo-echos.svgd
        ${NIMBRA_RESSOURCES}/logo-lettrage.svgd)

target_link_libraries(Nimbra PUBLIC NimbraDecor NimbraTracesLogo)
