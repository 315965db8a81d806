target_sources(Nimbra PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PluginEditor.cpp)
target_sources(Nimbra PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Palette.cpp)
target_sources(Nimbra PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Apparence.cpp)
