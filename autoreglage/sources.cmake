target_sources(Nimbra PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Auto.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AutoReverbe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MotsCles.cpp)
