# cpack's pre- and post-build script for the debug symbols, as Debian's dh_strip and
# dh_gencontrol do it. Before packing: each ELF file of the staged package loses its
# debug sections to ID.debug under usr/lib/debug/.build-id/ (compressed, found again
# through the build ID and a debug link) and is stripped, without the compiler's
# .comment and .note sections; the file-version section (.vok_version) stays. After
# packing: those files become NAME-dbgsym_VERSION_ARCH.deb beside the package, the name
# Debian gives its debug packages.
# (Not cpack's own -dbgsym folder, which it clears while packing.)
set(dbgsym_root "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}-debug-symbols")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command}: ${error}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

if(NOT DEFINED CPACK_PACKAGE_FILES)
    file(REMOVE_RECURSE "${dbgsym_root}")
    file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
    foreach(file IN LISTS staged)
        if(IS_SYMLINK "${file}")
            continue()
        endif()
        file(READ "${file}" magic LIMIT 4 HEX)
        if(NOT magic STREQUAL "7f454c46")
            continue()
        endif()
        run(${CPACK_VOK_READELF} --wide --notes --section-headers "${file}")
        if(NOT out MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
            message(FATAL_ERROR "${file} has no build ID to find its debug symbols by")
        endif()
        set(debug "${dbgsym_root}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
        set(has_debug_info FALSE)
        if(out MATCHES " \\.debug_info ")
            set(has_debug_info TRUE)
            get_filename_component(debug_dir "${debug}" DIRECTORY)
            file(MAKE_DIRECTORY "${debug_dir}")
            run(${CPACK_VOK_OBJCOPY} --only-keep-debug --compress-debug-sections "${file}" "${debug}")
            file(CHMOD "${debug}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        endif()
        # Libraries keep the symbols that relocations need.
        set(unneeded "")
        if(file MATCHES "\\.so(\\.[0-9.]+)?$")
            set(unneeded --strip-unneeded)
        endif()
        run(${CPACK_VOK_STRIP} --remove-section=.comment --remove-section=.note ${unneeded} "${file}")
        if(has_debug_info)
            run(${CPACK_VOK_OBJCOPY} "--add-gnu-debuglink=${debug}" "${file}")
        endif()
    endforeach()
    return()
endif()

# After packing: the debug symbols' own package, when there are any.
if(NOT EXISTS "${dbgsym_root}/usr")
    return()
endif()
list(FILTER CPACK_PACKAGE_FILES INCLUDE REGEX "\\.deb$")
list(GET CPACK_PACKAGE_FILES 0 deb)
foreach(field Package Version Architecture Maintainer)
    run(dpkg-deb --field "${deb}" ${field})
    string(STRIP "${out}" ${field})
endforeach()
file(GLOB_RECURSE debug_files LIST_DIRECTORIES false RELATIVE "${dbgsym_root}" "${dbgsym_root}/usr/*.debug")
list(SORT debug_files)
set(build_ids "")
set(md5sums "")
set(size 0)
foreach(file IN LISTS debug_files)
    string(REGEX REPLACE ".*/([0-9a-f]+)/([0-9a-f]+)\\.debug$" "\\1\\2" id "${file}")
    list(APPEND build_ids ${id})
    file(MD5 "${dbgsym_root}/${file}" md5)
    string(APPEND md5sums "${md5}  ${file}\n")
    file(SIZE "${dbgsym_root}/${file}" bytes)
    math(EXPR size "${size} + (${bytes} + 1023) / 1024")
endforeach()
list(JOIN build_ids " " build_ids)
# The documentation is the main package's, as for Debian's own debug packages.
file(MAKE_DIRECTORY "${dbgsym_root}/usr/share/doc" "${dbgsym_root}/DEBIAN")
file(CREATE_LINK ${Package} "${dbgsym_root}/usr/share/doc/${Package}-dbgsym" SYMBOLIC)
file(WRITE "${dbgsym_root}/DEBIAN/md5sums" "${md5sums}")
file(WRITE "${dbgsym_root}/DEBIAN/control"
    "Package: ${Package}-dbgsym\n"
    "Source: ${Package}\n"
    "Version: ${Version}\n"
    "Auto-Built-Package: debug-symbols\n"
    "Architecture: ${Architecture}\n"
    "Maintainer: ${Maintainer}\n"
    "Installed-Size: ${size}\n"
    "Depends: ${Package} (= ${Version})\n"
    "Section: debug\n"
    "Priority: optional\n"
    "Description: debug symbols for ${Package}\n"
    "Build-Ids: ${build_ids}\n")
file(CHMOD "${dbgsym_root}/DEBIAN/md5sums" "${dbgsym_root}/DEBIAN/control"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
run(dpkg-deb --root-owner-group -Zxz --build "${dbgsym_root}"
    "${CPACK_PACKAGE_DIRECTORY}/${Package}-dbgsym_${Version}_${Architecture}.deb")
message(STATUS "- package: ${CPACK_PACKAGE_DIRECTORY}/${Package}-dbgsym_${Version}_${Architecture}.deb generated.")
