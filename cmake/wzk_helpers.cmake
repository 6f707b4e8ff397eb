include(GoogleTest)
# wzk_add_tests(<label> <libraries...>)
# Builds one GoogleTest executable per *_test.cpp in the calling folder, so a
# broken test file of one subsystem never stops the others from building.
# The label ("unit" or "e2e") lets the sanitizer pass pick the unit tests.
function(wzk_add_tests label)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${test_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest_main Threads::Threads)
    target_compile_definitions(${name} PRIVATE
      WZK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" WZK_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
