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

# The sample path twice more on x86-64, chosen at run time: for AVX2 with FMA (fused
# multiply-adds, written out in the code: the bits of arm64's build), and for AVX2
# alone (none: the bits of the portable build).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_sources(nimbra_reverbe PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TrancheAvx2.cpp
        ${CMAKE_CURRENT_LIST_DIR}/TrancheFma.cpp)
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/TrancheAvx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2")
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/TrancheFma.cpp PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
endif()

# No operation is fused by the compiler: each rounds on its own, in the written order,
# except the fused multiply-adds the sample path writes out (Calcul.h), so that a build
# gives the same bits on every processor it runs on. Floating-point exceptions are
# never inspected, so the compiler may assume they do not trap (this lets it turn
# small branches into vector selects; values are unchanged).
target_compile_options(nimbra_reverbe PRIVATE -ffp-contract=off -fno-trapping-math)
