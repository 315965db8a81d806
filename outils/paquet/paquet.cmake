# Debian package: `cmake --build build --target package` writes
# build/nimbra_<version>_<architecture>.deb (CPack's DEB generator). Included from the top
# CMakeLists.txt, after every target exists. The files shipped beside the programs
# (manual pages, desktop entry, AppStream data, completion, copyright) live in this
# folder; the icon is drawn here from the logo's own path data in ressources/.
include(GNUInstallDirs)
set(NIMBRA_PAQUET ${CMAKE_CURRENT_LIST_DIR})
set(NIMBRA_PAQUET_SORTIE ${CMAKE_BINARY_DIR}/paquet)

# ---------------------------------------------------------------- programs and bundles
# The bundles are whole folders; install(DIRECTORY) keeps the folder's own name. JUCE
# puts them side by side: <artefacts>/LV2/Nimbra.lv2 (the LV2 target's file folder)
# and <artefacts>/VST3/Nimbra.vst3.
install(DIRECTORY "$<TARGET_FILE_DIR:Nimbra_LV2>" DESTINATION lib/lv2
    USE_SOURCE_PERMISSIONS)
install(DIRECTORY "$<TARGET_FILE_DIR:Nimbra_LV2>/../../VST3/Nimbra.vst3" DESTINATION lib/vst3
    USE_SOURCE_PERMISSIONS)
install(PROGRAMS "$<TARGET_FILE:Nimbra_Standalone>" DESTINATION bin RENAME nimbra)
install(TARGETS nimbra-render RUNTIME DESTINATION bin)
set(NIMBRA_PAQUET_PROGRAMMES nimbra nimbra-render)
if(TARGET nimbra-console)
    install(TARGETS nimbra-console RUNTIME DESTINATION bin)
    list(APPEND NIMBRA_PAQUET_PROGRAMMES nimbra-console)
endif()

# Stripped like dh_strip does: plug-in objects keep only their dynamic symbols,
# programs lose their symbol table; neither keeps .comment or .note sections. Only
# the staged copy is stripped, never the build tree.
install(CODE "
    set(racine \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    file(GLOB_RECURSE objets \"\${racine}/lib/lv2/Nimbra.lv2/*.so\" \"\${racine}/lib/vst3/Nimbra.vst3/*.so\")
    foreach(f \${objets})
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
            --strip-unneeded \"\${f}\" COMMAND_ERROR_IS_FATAL ANY)
        file(CHMOD \"\${f}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endforeach()
    foreach(p ${NIMBRA_PAQUET_PROGRAMMES})
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
            \"\${racine}/bin/\${p}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
")

# ---------------------------------------------------------------- manual pages, changelog
# gzip -9n: no name or time stamp inside, so the package is reproducible.
set(pages_gz)
foreach(p ${NIMBRA_PAQUET_PROGRAMMES})
    set(gz ${NIMBRA_PAQUET_SORTIE}/${p}.1.gz)
    add_custom_command(OUTPUT ${gz}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${NIMBRA_PAQUET_SORTIE}
        COMMAND sh -c "gzip -9n < '${NIMBRA_PAQUET}/${p}.1' > '${gz}'"
        DEPENDS ${NIMBRA_PAQUET}/${p}.1 VERBATIM)
    list(APPEND pages_gz ${gz})
endforeach()
# The changelog's entry carries the project's version (lintian compares them).
configure_file(${NIMBRA_PAQUET}/changelog.in ${NIMBRA_PAQUET_SORTIE}/changelog @ONLY)
set(changelog_gz ${NIMBRA_PAQUET_SORTIE}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
    COMMAND sh -c "gzip -9n < '${NIMBRA_PAQUET_SORTIE}/changelog' > '${changelog_gz}'"
    DEPENDS ${NIMBRA_PAQUET_SORTIE}/changelog VERBATIM)
add_custom_target(nimbra-paquet-fichiers ALL DEPENDS ${pages_gz} ${changelog_gz})
install(FILES ${pages_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${changelog_gz} ${NIMBRA_PAQUET}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/nimbra)

# ---------------------------------------------------------------- desktop, icon, AppStream
# The icon: the editor's nine bars and their faint echoes (100 x 100 design space),
# filled with the editor's light-theme blue gradient.
file(READ ${CMAKE_SOURCE_DIR}/ressources/logo-barres.svgd NIMBRA_ICONE_BARRES)
file(READ ${CMAKE_SOURCE_DIR}/ressources/logo-echos.svgd NIMBRA_ICONE_ECHOS)
string(STRIP "${NIMBRA_ICONE_BARRES}" NIMBRA_ICONE_BARRES)
string(STRIP "${NIMBRA_ICONE_ECHOS}" NIMBRA_ICONE_ECHOS)
configure_file(${NIMBRA_PAQUET}/nimbra.svg.in ${NIMBRA_PAQUET_SORTIE}/nimbra.svg @ONLY)
install(FILES ${NIMBRA_PAQUET_SORTIE}/nimbra.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${NIMBRA_PAQUET}/audio.nimbra.Nimbra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${NIMBRA_PAQUET}/audio.nimbra.Nimbra.metainfo.xml.in
    ${NIMBRA_PAQUET_SORTIE}/audio.nimbra.Nimbra.metainfo.xml @ONLY)
install(FILES ${NIMBRA_PAQUET_SORTIE}/audio.nimbra.Nimbra.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${NIMBRA_PAQUET}/nimbra-render.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME nimbra-render)

# ---------------------------------------------------------------- CPack
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nimbra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Nimbra <contact@nimbra.audio>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo reverb plug-in (LV2, VST3, standalone)")
# CPack writes the summary as the first line and indents this body itself (an empty
# line becomes the " ." paragraph break).
set(CPACK_PACKAGE_DESCRIPTION "Nimbra is a stereo reverb with four characters (Room, Plate, Hall and Vocal)
built on a 16-line feedback delay network, with early reflections,
frequency-dependent decay, tempo-synced pre-delay and an Auto mode that sets
the reverb from the track it listens to. Its editor speaks French.

This package holds the LV2 plug-in with its factory presets, the VST3
plug-in, the standalone application, the offline renderer nimbra-render and
nimbra-console, a local web page showing every instance of a session.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The architecture the programs are built for (CPack would otherwise ask dpkg for the
# build machine's, wrong in a cross build).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://nimbra.audio")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
