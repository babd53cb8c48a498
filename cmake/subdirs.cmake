# fx_add_subdirectories([FIRST <dir...>] [LAST <dir...>]): adds every direct
# subfolder that has a CMakeLists.txt, FIRST ones first and LAST ones last, the
# rest in name order. A new effect, bundle, test or benchmark folder joins the
# build by existing.
function(fx_add_subdirectories)
  cmake_parse_arguments(S "" "" "FIRST;LAST" ${ARGN})
  file(GLOB entries RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT entries)
  set(middle "")
  foreach(e ${entries})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${e} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${e}/CMakeLists.txt)
      list(FIND S_FIRST ${e} f)
      list(FIND S_LAST ${e} l)
      if(f EQUAL -1 AND l EQUAL -1)
        list(APPEND middle ${e})
      endif()
    endif()
  endforeach()
  foreach(e ${S_FIRST} ${middle} ${S_LAST})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${e}/CMakeLists.txt)
      add_subdirectory(${e})
    endif()
  endforeach()
endfunction()
