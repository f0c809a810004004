# vok_embed_version(TARGET [VERSION a.b.c.d])
# Puts the file-version block (platform/process/version.h) into TARGET's file: an ELF section
# ".vok_version" holding the project version, or the given one. Missing parts are 0.
function(vok_embed_version target)
    cmake_parse_arguments(ARG "" "VERSION" "" ${ARGN})
    set(version ${PROJECT_VERSION})
    if(ARG_VERSION)
        set(version ${ARG_VERSION})
    endif()
    string(REPLACE "." ";" parts "${version}")
    list(APPEND parts 0 0 0 0)
    list(SUBLIST parts 0 4 parts)
    # Little-endian words: minor, major, then build, patch (two bytes each).
    list(GET parts 0 major)
    list(GET parts 1 minor)
    list(GET parts 2 patch)
    list(GET parts 3 build)
    set(bytes "")
    foreach(part ${minor} ${major} ${build} ${patch})
        math(EXPR low "${part} & 255")
        math(EXPR high "(${part} >> 8) & 255")
        string(APPEND bytes "${low}, ${high}, ")
    endforeach()
    string(MAKE_C_IDENTIFIER ${target} symbol)
    set(source ${CMAKE_BINARY_DIR}/version/${symbol}_version.c)
    file(WRITE ${source}.in
        "/* Generated: the file version of ${target}, ${version}. */\n"
        "__attribute__((section(\".vok_version\"), used, aligned(4)))\n"
        "const unsigned char vok_version_block_${symbol}[16] = {\n"
        "    'V', 'O', 'K', 'V', 'E', 'R', 'S', 0, ${bytes}\n};\n")
    configure_file(${source}.in ${source} COPYONLY)
    target_sources(${target} PRIVATE ${source})
endfunction()
