# The Standalone's own application class (French texts, a window that fits the screen)
# and the reconnection of its audio device.
target_sources(Nimbra_Standalone PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ApplicationAutonome.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Reconnexion.cpp)
