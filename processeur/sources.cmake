target_sources(Nimbra PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PluginProcessor.cpp)
target_sources(Nimbra PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Mesures.cpp)
target_sources(Nimbra PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Etat.cpp)
