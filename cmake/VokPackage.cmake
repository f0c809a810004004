# The package's own files and its Debian package: who maintains it and where it lives
# (cache variables), the copyright file written from LICENSE, the changelog, the
# AppStream metadata beside the desktop entry, and the cpack settings that strip the
# binaries into a -dbgsym package. Included after VokInstall.

# The project has no domain of its own yet. The defaults use the reserved .invalid
# name, so that no address in the package pretends to reach anybody; whoever
# publishes the package sets real values. An empty homepage or maintainer is derived
# anew at each configure, from the domain and the builder's DEBFULLNAME and DEBEMAIL.
set(VOK_DOMAIN "vokdnsopt.invalid" CACHE STRING
    "The project's internet domain: the AppStream id is its reverse and it gives the default homepage")
set(VOK_HOMEPAGE "" CACHE STRING
    "The project's web page, its AppStream screenshots under screenshots/ (empty: https://VOK_DOMAIN/)")
set(VOK_PACKAGE_MAINTAINER "" CACHE STRING
    "The package's maintainer and contact, \"Name <address>\" (empty: DEBFULLNAME <DEBEMAIL> when both are set, else the developers at VOK_DOMAIN)")
set(homepage "${VOK_HOMEPAGE}")
if(NOT homepage)
    set(homepage "https://${VOK_DOMAIN}/")
endif()
set(maintainer "${VOK_PACKAGE_MAINTAINER}")
if(NOT maintainer AND DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
    # As Debian's packaging tools do: whoever builds says who they are.
    set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
elseif(NOT maintainer)
    set(maintainer "The VokDnsOpt developers <maintainers@${VOK_DOMAIN}>")
endif()
if(NOT maintainer MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
    message(FATAL_ERROR "VOK_PACKAGE_MAINTAINER must read \"Name <address>\", not \"${maintainer}\"")
endif()
# What this configure chose, for the package test.
set(VOK_HOMEPAGE_IN_USE "${homepage}" CACHE INTERNAL "")
set(VOK_MAINTAINER_IN_USE "${maintainer}" CACHE INTERNAL "")
string(REGEX REPLACE "/+$" "" homepage_base "${homepage}")

set(share ${VOK_SYSTEM_PREFIX}/share)
set(doc_dir ${share}/doc/vokdnsopt)
set(package_dir ${CMAKE_BINARY_DIR}/package)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/resources/desktop/changelog.in)

# The copyright file in Debian's machine-readable format, its licence text from LICENSE
# (paragraphs of a field are indented, an empty line is " .").
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(Permission .*)$")
    message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the permission text")
endif()
set(copyright_holders "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
file(WRITE ${package_dir}/copyright.new
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: VokDnsOpt\n"
    "Upstream-Contact: ${maintainer}\n"
    "Source: ${homepage}\n\n"
    "Files: *\n"
    "Copyright: ${copyright_holders}\n"
    "License: Expat\n\n"
    "License: Expat\n"
    "${license_text}\n")
configure_file(${package_dir}/copyright.new ${package_dir}/copyright COPYONLY)

# The changelog; a native package keeps it as changelog.gz, compressed with a fixed
# time stamp for a repeatable package.
configure_file(${CMAKE_SOURCE_DIR}/resources/desktop/changelog.in ${package_dir}/changelog @ONLY)
set(changelog_gz ${package_dir}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
    COMMAND gzip -9 -n -c ${package_dir}/changelog > ${changelog_gz}
    DEPENDS ${package_dir}/changelog VERBATIM)
add_custom_target(vok_changelog ALL DEPENDS ${changelog_gz})
add_dependencies(vok_product vok_changelog)
install(FILES ${package_dir}/copyright ${changelog_gz} DESTINATION ${doc_dir})

# AppStream: the id is the domain reversed (software centres reject hyphens in it),
# the releases are the changelog's entries.
string(TOLOWER "${VOK_DOMAIN}" domain)
string(REPLACE "-" "_" domain "${domain}")
string(REPLACE "." ";" labels "${domain}")
list(REVERSE labels)
list(JOIN labels "." id)
set(VOK_APPSTREAM_ID "${id}.VokDnsOpt" CACHE INTERNAL "The AppStream component id")
set(VOK_SCREENSHOT_URL "${homepage_base}/screenshots")
file(READ ${package_dir}/changelog changelog)
string(REGEX MATCHALL "\nvokdnsopt \\([^)]+\\)|\n -- [^\n]+" changelog_lines "\n${changelog}")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(VOK_APPSTREAM_RELEASES "")
foreach(line IN LISTS changelog_lines)
    if(line MATCHES "^\nvokdnsopt \\(([^)]+)\\)")
        set(release_version ${CMAKE_MATCH_1})
    elseif(line MATCHES ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
        list(FIND months ${CMAKE_MATCH_2} month)
        math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
        set(day ${CMAKE_MATCH_1})
        if(month LESS 10)
            set(month 0${month})
        endif()
        if(day LESS 10)
            set(day 0${day})
        endif()
        string(APPEND VOK_APPSTREAM_RELEASES
            "    <release version=\"${release_version}\" date=\"${CMAKE_MATCH_3}-${month}-${day}\"/>\n")
    endif()
endforeach()
if(NOT VOK_APPSTREAM_RELEASES)
    message(FATAL_ERROR "resources/desktop/changelog.in: no entry with a dated trailer line")
endif()
string(STRIP "${VOK_APPSTREAM_RELEASES}" VOK_APPSTREAM_RELEASES)
string(PREPEND VOK_APPSTREAM_RELEASES "    ")
set(metainfo ${package_dir}/${VOK_APPSTREAM_ID}.metainfo.xml)
configure_file(${CMAKE_SOURCE_DIR}/resources/desktop/vokdnsopt.metainfo.xml.in ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION ${share}/metainfo)

# The Debian package, its binaries stripped and their debug symbols in the package
# vokdnsopt-dbgsym (VokDebugSymbols.cmake).
set(CPACK_PACKAGE_NAME vokdnsopt)
set(CPACK_PACKAGE_VENDOR "The VokDnsOpt developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picks faster DNS servers for this computer")
set(CPACK_PACKAGE_DESCRIPTION
    "VokDnsOpt finds the network adapter that carries the traffic, measures its DNS\n"
    "servers and four public resolvers with its own DNS queries and timed web\n"
    "requests, recommends the fastest pair, applies it when the user agrees and\n"
    "keeps a history of replaced settings to restore. A desktop window and the\n"
    "terminal front end vokdnsopt.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/VokDebugSymbols.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/VokDebugSymbols.cmake)
set(CPACK_VOK_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_VOK_READELF ${CMAKE_READELF})
set(CPACK_VOK_STRIP ${CMAKE_STRIP})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${maintainer}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${homepage}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's texts are Chinese.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei")
set(CPACK_GENERATOR DEB)
include(CPack)
