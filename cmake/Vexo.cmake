# Helpers shared by the folders' CMakeLists.

# vexo_sources(<var> <dir>...): every .cpp below the given folders.
function(vexo_sources var)
  set(all)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND all ${found})
  endforeach()
  set(${var} ${all} PARENT_SCOPE)
endfunction()

# vexo_test(<name> SOURCES <files>... LIBS <targets>...)
# One GoogleTest program per suite folder, run as one ctest test under Wine.
function(vexo_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gmock gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 1500) # emulated machines are slow
endfunction()

# vexo_prefix_fixture(<test> <name> SETUP <command> CLEANUP <command> [ARGS <args>...])
# Shell commands that ctest runs before the test and after it, to put files or
# drive letters into the Wine prefix the tests run in (WINEPREFIX, else the
# one cmake/wine-run takes): "$p" in them is that prefix, $0... the ARGS.
function(vexo_prefix_fixture test name)
  cmake_parse_arguments(F "" "SETUP;CLEANUP" "ARGS" ${ARGN})
  set(prefix "p=\"\${WINEPREFIX:-${CMAKE_SOURCE_DIR}/build/wineprefix}\" && ")
  add_test(NAME ${name} COMMAND sh -c "${prefix}${F_SETUP}" ${F_ARGS})
  add_test(NAME ${name}_gone COMMAND sh -c "${prefix}${F_CLEANUP}" ${F_ARGS})
  set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${name})
  set_tests_properties(${name}_gone PROPERTIES FIXTURES_CLEANUP ${name})
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED ${name})
endfunction()

# vexo_suites(<libs>...): one test program "<group>_<folder>_tests" for each
# subfolder with .cpp files, linked with the given libraries. A subfolder with a
# CMakeLists of its own is added as it is instead.
function(vexo_suites)
  get_filename_component(group ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${dirs})
    if(IS_DIRECTORY ${dir})
      if(EXISTS ${dir}/CMakeLists.txt)
        add_subdirectory(${dir})
      else()
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
        if(found)
          get_filename_component(suite ${dir} NAME)
          vexo_test(${group}_${suite}_tests SOURCES ${found} LIBS ${ARGN})
        endif()
      endif()
    endif()
  endforeach()
endfunction()
