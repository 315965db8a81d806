target_sources(nimbra_reverbe PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Moteur.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Reflexions.cpp)
