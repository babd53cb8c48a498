include(GoogleTest)
# fx_add_test(<name> [THREADS] SOURCES <src...> LIBS <targets...>): one GoogleTest
# binary, each test case registered with ctest. THREADS labels every case
# "threads": the binary drives code from more than one thread, and the
# thread-sanitizer pass (./run test --threads) runs it.
function(fx_add_test name)
  cmake_parse_arguments(T "THREADS" "" "SOURCES;LIBS" ${ARGN})
  set(labels "")
  if(T_THREADS)
    set(labels LABELS threads)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    FX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    FX_BUNDLE_DIR="${FX_BUNDLE_DIR}"
    FX_TEST_BUNDLE_DIR="${FX_TEST_BUNDLE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 600 ${labels})
endfunction()

# fx_use_bundles(<test target>): the target gets FX_BUNDLE_PATHS, every bundle
# of the build joined with '|' (see tests/support/bundles.h), and builds after
# them. Call it after all bundles are defined.
function(fx_use_bundles target)
  get_property(bundles GLOBAL PROPERTY FX_ALL_BUNDLES)
  set(paths "")
  foreach(b ${bundles})
    list(APPEND paths "$<TARGET_FILE:${b}>")
  endforeach()
  list(JOIN paths "|" joined)
  target_compile_definitions(${target} PRIVATE "FX_BUNDLE_PATHS=\"${joined}\"")
  if(bundles)
    add_dependencies(${target} ${bundles})
  endif()
endfunction()
