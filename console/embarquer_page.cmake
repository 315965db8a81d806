# Writes the page into a C++ source as one raw string (cmake -DENTREE= -DSORTIE= -P).
file(READ ${ENTREE} page)
string(FIND "${page}" ")PAGE\"" conflit)
if(NOT conflit EQUAL -1)
    message(FATAL_ERROR "la page contient le délimiteur )PAGE\"")
endif()
file(WRITE ${SORTIE}.tmp "// Written by embarquer_page.cmake from page/index.html.\n"
    "#include \"console/Page.h\"\n"
    "namespace orvanel::console\n{\nconst char* const PAGE = R\"PAGE(${page})PAGE\";\n}\n")
file(COPY_FILE ${SORTIE}.tmp ${SORTIE} ONLY_IF_DIFFERENT)
file(REMOVE ${SORTIE}.tmp)
