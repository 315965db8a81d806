target_sources(Nimbra PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PluginEditor.cpp)
