# The LV2 plug-in is our own, on LV2's C interface and the shared code: its DSP half
# and its UI in one module, beside where the other formats' bundles are built. Only
# the two descriptor functions are exported. nimbra-lv2-ttl writes the bundle's
# description (ports, presets, UI) from the parameter table after each link.
pkg_check_modules(NIMBRA_LV2 REQUIRED IMPORTED_TARGET lv2)
set(NIMBRA_LV2_BINAIRE Nimbra.so)
add_library(Nimbra_LV2 MODULE
    ${CMAKE_CURRENT_LIST_DIR}/GreffonLv2.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InterfaceLv2.cpp)
nimbra_link_shared_code(Nimbra_LV2)
target_link_libraries(Nimbra_LV2 PRIVATE PkgConfig::NIMBRA_LV2)
target_compile_options(Nimbra_LV2 PRIVATE ${NIMBRA_WARNINGS})
set_target_properties(Nimbra_LV2 PROPERTIES
    PREFIX ""
    OUTPUT_NAME Nimbra
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/Nimbra_artefacts/$<CONFIG>/LV2/Nimbra.lv2
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
target_link_options(Nimbra_LV2 PRIVATE
    -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/exports.map -Wl,--no-undefined)
set_property(TARGET Nimbra_LV2 APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/exports.map)
