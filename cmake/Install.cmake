# `cmake --install`: the program, its sound module, artwork, sounds,
# templates and help, and what a desktop needs to list it: the desktop
# entry, the icon theme entries, the AppStream metadata and the manual page.

install(TARGETS zarn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zarn_sound zarn_sync_module LIBRARY DESTINATION ${ZARN_INSTALL_MODULEDIR})

# Only the files the generator makes (tools/ names them): a program folder
# that has been run holds users' data too, which is no part of a package.
install(FILES ${ZARN_GRAPHICS_FILES} DESTINATION ${ZARN_INSTALL_ASSETDIR}/GRAPHICS)
install(FILES ${ZARN_SOUND_FILES} DESTINATION ${ZARN_INSTALL_ASSETDIR}/SOUNDS)
install(FILES ${ZARN_TEMPLATE_FILES} DESTINATION ${ZARN_INSTALL_ASSETDIR}/USERS)
# The help that F1 shows, made from the README.
install(FILES ${ZARN_HELP_FILE} DESTINATION ${ZARN_INSTALL_ASSETDIR})

foreach(size IN LISTS ZARN_ICON_SIZES)
    install(FILES ${ZARN_ICON_DIR}/hicolor/${size}x${size}/apps/${ZARN_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/${ZARN_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The metadata carries the version and the release date from here.
set(ZARN_RELEASE_DATE 2026-12-14)
set(ZARN_HOMEPAGE "https://zarn.example.org" CACHE STRING
    "The project's web site, named by the AppStream metadata")
configure_file(${PROJECT_SOURCE_DIR}/packaging/${ZARN_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${ZARN_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${ZARN_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/zarn.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
