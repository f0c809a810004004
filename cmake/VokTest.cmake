# vok_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One GoogleTest executable; every test case runs in a fresh process, because the
# program keeps process-wide state (cache, adapter, history) that tests must not share.
include(GoogleTest)
find_package(GTest REQUIRED)

function(vok_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        PROPERTIES ENVIRONMENT "VOK_SOURCE_DIR=${CMAKE_SOURCE_DIR};VOK_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
