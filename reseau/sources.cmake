target_sources(Nimbra PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Canal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Membre.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Ronde.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Branchement.cpp)
