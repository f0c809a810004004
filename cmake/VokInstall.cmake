# The product a person installs: `cmake --install` lays out the product folder under
# the prefix (default /opt/VokDnsOpt) as the build does under build/product, and puts
# the desktop entry, the icon, the terminal front end's name on the PATH and its man
# page under VOK_SYSTEM_PREFIX (default /usr). `cpack -G DEB` packs the same.
# Included last from the top CMakeLists, when every target exists.

set(VOK_SYSTEM_PREFIX "/usr" CACHE PATH "Where the desktop entry, icon, PATH link and man page go")

# The maker's libraries and their files, in their places beside the program's folder.
install(TARGETS vokbase vokutil faultlog veneer LIBRARY DESTINATION .)
install(TARGETS ferrite LIBRARY DESTINATION probehub)
install(FILES ${VOK_PRODUCT_DIR}/probehub/risklist.txt DESTINATION probehub)
install(FILES ${VOK_PRODUCT_DIR}/VokUtil.conf DESTINATION .)
install(DIRECTORY ${VOK_PRODUCT_DIR}/config DESTINATION .)

# The programs.
if(TARGET VokDnsOpt)
    install(TARGETS VokDnsOpt RUNTIME DESTINATION VokDnsOpt)
endif()
set(share ${VOK_SYSTEM_PREFIX}/share)
if(TARGET vokdnsopt)
    install(TARGETS vokdnsopt RUNTIME DESTINATION VokDnsOpt)
    # On the PATH as a link, so that the program still finds the product beside itself.
    install(CODE "
        set(link \"\$ENV{DESTDIR}${VOK_SYSTEM_PREFIX}/bin/vokdnsopt\")
        file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${VOK_SYSTEM_PREFIX}/bin\")
        file(REMOVE \"\${link}\")
        file(CREATE_LINK \"\${CMAKE_INSTALL_PREFIX}/VokDnsOpt/vokdnsopt\" \"\${link}\" SYMBOLIC)
        message(STATUS \"Installing: \${link}\")")
    set(man_page ${CMAKE_SOURCE_DIR}/app/cli/vokdnsopt.1)
    if(EXISTS ${man_page})
        # Man pages are kept compressed, with a fixed time stamp for a repeatable package.
        set(man_gz ${CMAKE_BINARY_DIR}/man/vokdnsopt.1.gz)
        add_custom_command(OUTPUT ${man_gz}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
            COMMAND gzip -9 -n -c ${man_page} > ${man_gz}
            DEPENDS ${man_page} VERBATIM)
        add_custom_target(vok_man_page ALL DEPENDS ${man_gz})
        install(FILES ${man_gz} DESTINATION ${share}/man/man1)
    endif()
    # Shell completion where bash-completion and Debian's zsh look for it.
    install(FILES ${CMAKE_SOURCE_DIR}/app/cli/completion/vokdnsopt.bash
            DESTINATION ${share}/bash-completion/completions RENAME vokdnsopt)
    install(FILES ${CMAKE_SOURCE_DIR}/app/cli/completion/_vokdnsopt DESTINATION ${share}/zsh/vendor-completions)
endif()

# The desktop entry and the icon the build draws. The entry is written when installing,
# so that it starts the program where `cmake --install --prefix` put it; each install
# writes its own copy, as installs may run side by side.
install(CODE "
    string(RANDOM LENGTH 12 tag)
    set(staged \"${CMAKE_BINARY_DIR}/desktop/install-\${tag}\")
    set(VOK_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/VokDnsOpt/VokDnsOpt\")
    configure_file(\"${CMAKE_SOURCE_DIR}/resources/desktop/vokdnsopt.desktop.in\"
                   \"\${staged}/vokdnsopt.desktop\" @ONLY)
    file(INSTALL DESTINATION \"${share}/applications\" TYPE FILE FILES \"\${staged}/vokdnsopt.desktop\")
    file(REMOVE_RECURSE \"\${staged}\")")
install(FILES ${CMAKE_BINARY_DIR}/resources/pictures/png/ICON_101.png
        DESTINATION ${share}/icons/hicolor/64x64/apps RENAME vokdnsopt.png)
set(changelog_gz ${CMAKE_BINARY_DIR}/desktop/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
    COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/resources/desktop/changelog > ${changelog_gz}
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/desktop/changelog VERBATIM)
add_custom_target(vok_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/copyright ${changelog_gz} DESTINATION ${share}/doc/vokdnsopt)

# The Debian package.
set(CPACK_PACKAGE_NAME vokdnsopt)
set(CPACK_PACKAGE_VENDOR "VokDnsOpt")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "VokDnsOpt maintainers <vokdnsopt@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picks faster DNS servers for this computer")
set(CPACK_PACKAGE_DESCRIPTION
    "VokDnsOpt finds the network adapter that carries the traffic, measures its DNS\n"
    "servers and four public resolvers with its own DNS queries and timed web\n"
    "requests, recommends the fastest pair, applies it when the user agrees and\n"
    "keeps a history of replaced settings to restore. A desktop window and the\n"
    "terminal front end vokdnsopt.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's texts are Chinese.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/vokdnsopt")
set(CPACK_GENERATOR DEB)
include(CPack)
