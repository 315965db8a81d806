# A scratch HOME whose only LV2 bundle is a link to the one just built.
file(REMOVE_RECURSE "${MAISON}")
file(MAKE_DIRECTORY "${MAISON}/.lv2")
get_filename_component(nom "${BUNDLE}" NAME)
file(CREATE_LINK "${BUNDLE}" "${MAISON}/.lv2/${nom}" SYMBOLIC)
