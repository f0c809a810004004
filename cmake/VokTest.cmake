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

# vok_stage_product(TARGET DIR LIBRARIES target:file ... FILES file ...)
# A product folder of a test's own in DIR: the built LIBRARIES copied under their
# product names and FILES copied from the build's product folder, made by the custom
# target TARGET. Test programs placed in DIR/bin find them as the program does.
function(vok_stage_product name dir)
    cmake_parse_arguments(ARG "" "" "LIBRARIES;FILES" ${ARGN})
    set(staged "")
    foreach(item ${ARG_LIBRARIES})
        string(REPLACE ":" ";" item ${item})
        list(GET item 0 target)
        list(GET item 1 file)
        add_custom_command(OUTPUT ${dir}/${file}
            COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${dir}/${file}
            DEPENDS ${target})
        list(APPEND staged ${dir}/${file})
    endforeach()
    foreach(file ${ARG_FILES})
        add_custom_command(OUTPUT ${dir}/${file}
            COMMAND ${CMAKE_COMMAND} -E copy ${VOK_PRODUCT_DIR}/${file} ${dir}/${file}
            DEPENDS ${VOK_PRODUCT_DIR}/${file})
        list(APPEND staged ${dir}/${file})
    endforeach()
    add_custom_target(${name} DEPENDS ${staged})
endfunction()
