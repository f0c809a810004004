# The product a person installs: `cmake --install` lays out the product folder under
# the prefix (default /opt/VokDnsOpt) as the build does under build/product, and puts
# the desktop entry, the icon, the terminal front end's name on the PATH and its man
# page under VOK_SYSTEM_PREFIX (default /usr). `cpack -G DEB` packs the same; the
# package's own files (copyright, changelog, AppStream metadata, also under
# VOK_SYSTEM_PREFIX) are VokPackage.cmake's. Included from the top CMakeLists after
# every folder, so that the targets it installs exist.

set(VOK_SYSTEM_PREFIX "/usr" CACHE PATH
    "Where the desktop entry, icon, PATH link, man page, AppStream metadata and the package's documents go")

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

# Everything the product folder and the install need, without the tests: what
# scripts/run builds.
add_custom_target(vok_product)
foreach(target vokbase vokutil faultlog veneer ferrite VokDnsOpt vokdnsopt vok_man_page)
    if(TARGET ${target})
        add_dependencies(vok_product ${target})
    endif()
endforeach()
