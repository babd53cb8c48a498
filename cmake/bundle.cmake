# fx_add_bundle(<name> OUTPUT_DIR <dir> SOURCES <src...> LIBS <targets...>)
# A plug-in bundle: one shared library named <name>.so that exports only its
# entry points and resolves every symbol at link time.
function(fx_add_bundle name)
  cmake_parse_arguments(B "" "OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  # The version script keeps even a template's static data (which hidden
  # visibility does not cover) out of the dynamic table.
  target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,-z,defs
                      -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/bundle.map)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/bundle.map)
  if(NOT B_OUTPUT_DIR)
    set(B_OUTPUT_DIR ${FX_BUNDLE_DIR})
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${B_OUTPUT_DIR})
  set_property(GLOBAL APPEND PROPERTY FX_ALL_BUNDLES ${name})
endfunction()

# fx_bundle_bitmap(<bundle> <id> <width> <height> <top RRGGBB> <bottom RRGGBB>)
# An editor background of our own, drawn at build time by tools/mkbitmap into
# <bundle>.resources/bitmap<id>.png beside the bundle, where the bundle's
# CBitmap(<id>) finds it. Building the bundle builds its bitmaps.
function(fx_bundle_bitmap bundle id width height top bottom)
  if(NOT TARGET fx_mkbitmap)
    pkg_check_modules(MKBITMAP_CAIRO REQUIRED IMPORTED_TARGET cairo)
    add_executable(fx_mkbitmap ${PROJECT_SOURCE_DIR}/tools/mkbitmap/mkbitmap.cpp)
    target_link_libraries(fx_mkbitmap PRIVATE PkgConfig::MKBITMAP_CAIRO)
  endif()
  get_target_property(dir ${bundle} LIBRARY_OUTPUT_DIRECTORY)
  set(out ${dir}/${bundle}.resources/bitmap${id}.png)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/${bundle}.resources
    COMMAND fx_mkbitmap ${out} ${width} ${height} ${top} ${bottom}
    DEPENDS fx_mkbitmap
    COMMENT "Drawing ${bundle} bitmap ${id}")
  add_custom_target(${bundle}-bitmap${id} DEPENDS ${out})
  add_dependencies(${bundle} ${bundle}-bitmap${id})
endfunction()
