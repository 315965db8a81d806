target_sources(Nimbra PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Prereglages.cpp)
target_sources(Nimbra PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Noms.cpp)
target_sources(Nimbra PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PrereglagesUtilisateur.cpp)
