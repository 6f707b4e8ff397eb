include(GoogleTest)

# wzk_add_test(<file> <label> <libraries...> [POSTGRESQL] [PROGRAMS <targets...>])
# Builds one GoogleTest executable from <file> in the calling folder. The
# label ("unit" or "e2e") lets the sanitizer pass pick the unit tests. Each
# program the test starts is built before it and handed to it as a macro
# named like the target in capitals (wzk_cli: WZK_CLI) holding its path.
#
# A test that needs the build tree's PostgreSQL server names the label
# POSTGRESQL: ctest then starts the server before it and stops it after.
function(wzk_add_test file label)
  cmake_parse_arguments(arg "POSTGRESQL" "" "PROGRAMS" ${ARGN})
  get_filename_component(name ${file} NAME_WE)
  add_executable(${name} ${file})
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} wzk_test_common GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    WZK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" WZK_BINARY_DIR="${CMAKE_BINARY_DIR}" WZK_TEST_PG_DIR="${WZK_TEST_PG_DIR}")
  foreach(program ${arg_PROGRAMS})
    string(TOUPPER ${program} macro)
    add_dependencies(${name} ${program})
    target_compile_definitions(${name} PRIVATE ${macro}="$<TARGET_FILE:${program}>")
  endforeach()
  # Parameterised cases are named by their name generators, not by a print of
  # the parameter.
  set(fixtures "")
  if(arg_POSTGRESQL)
    set(fixtures FIXTURES_REQUIRED wzk_pg_server)
    # The test's own server checks call libpq; the station opens it only when needed.
    target_link_libraries(${name} PRIVATE PkgConfig::LIBPQ)
  endif()
  gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES LABELS ${label} ${fixtures} DISCOVERY_TIMEOUT 60)
endfunction()

# wzk_add_tests(<label> <libraries...> [EXCEPT <files...>] [PROGRAMS <targets...>])
# One test executable per *_test.cpp in the calling folder (but the EXCEPT
# files, which the folder builds itself), so a broken test file of one
# subsystem never stops the others from building.
function(wzk_add_tests label)
  cmake_parse_arguments(arg "" "" "EXCEPT;PROGRAMS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(arg_EXCEPT)
    list(REMOVE_ITEM test_sources ${arg_EXCEPT})
  endif()
  foreach(src ${test_sources})
    wzk_add_test(${src} ${label} ${arg_UNPARSED_ARGUMENTS} PROGRAMS ${arg_PROGRAMS})
  endforeach()
endfunction()
