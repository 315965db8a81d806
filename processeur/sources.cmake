target_sources(Nimbra PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PluginProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Synchro.cpp)
target_sources(Nimbra PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Prereglages.cpp)
target_sources(Nimbra PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Mesures.cpp)
