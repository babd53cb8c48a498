# fx_add_bundle(<name> OUTPUT_DIR <dir> SOURCES <src...> LIBS <targets...>)
# A plug-in bundle: one shared library named <name>.so that exports only its
# entry points and resolves every symbol at link time.
function(fx_add_bundle name)
  cmake_parse_arguments(B "" "OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,-z,defs)
  if(NOT B_OUTPUT_DIR)
    set(B_OUTPUT_DIR ${FX_BUNDLE_DIR})
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${B_OUTPUT_DIR})
  set_property(GLOBAL APPEND PROPERTY FX_ALL_BUNDLES ${name})
endfunction()
