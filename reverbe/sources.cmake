target_sources(nimbra_reverbe PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Amortissement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Diffuseurs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Ducking.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Entree.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Moteur.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Parametres.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Premieres.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Reflexions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Reseau.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sortie.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Synchro.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Textes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Tranche.cpp)

# The sample path a second time for AVX2, chosen at run time on processors that have
# it. AVX2 only: fused multiply-adds stay off, so the bits are the same.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_sources(nimbra_reverbe PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TrancheAvx2.cpp)
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/TrancheAvx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2")
endif()

# Every operation rounds on its own, in the written order: no fused multiply-adds,
# so the engine gives the same bits on every processor. Floating-point exceptions are
# never inspected, so the compiler may assume they do not trap (this lets it turn
# small branches into vector selects; values are unchanged).
target_compile_options(nimbra_reverbe PRIVATE -ffp-contract=off -fno-trapping-math)
