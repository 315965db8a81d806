target_sources(Nimbra PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PluginEditor.cpp)
target_sources(Nimbra PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Ecran.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Fond.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Logo.cpp)
target_sources(Nimbra PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Palette.cpp)
target_sources(Nimbra PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Apparence.cpp)
target_sources(Nimbra PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Bouton.cpp)
target_sources(Nimbra PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Types.cpp)
target_sources(Nimbra PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SelecteurSynchro.cpp)
target_sources(Nimbra PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Interrupteur.cpp)
target_sources(Nimbra PRIVATE ${CMAKE_CURRENT_LIST_DIR}/BoutonAuto.cpp)
target_sources(Nimbra PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MenuPrereglages.cpp)
