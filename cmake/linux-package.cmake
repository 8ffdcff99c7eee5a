# What players of the Linux programs get (cpack --preset linux): a .deb that
# installs the five programs and their readme to /opt/toviks-adventure, the
# folder the level programs then go in, and the game's desktop entry, icon and
# AppStream metainfo to /usr/share; and a .tar.gz of the same folder, with
# those files in its share/. The .deb's dependencies come from the built
# programs (dpkg-shlibdeps); SDL2, which the programs load at run time only for
# game controllers, is recommended, not required.

# The one name the desktop knows the game by: desktop entry, icon, metainfo,
# and the class of the programs' windows (screens/x11/identity.h).
set(DESKTOP_ID io.github.toviks_adventure.ToviksAdventure)

set(LINUX_PLAYER_README ${CMAKE_BINARY_DIR}/packaging/README-linux.txt)
configure_file(${PROJECT_SOURCE_DIR}/packaging/README-linux.txt ${LINUX_PLAYER_README} @ONLY)
set(DESKTOP_METAINFO ${CMAKE_BINARY_DIR}/packaging/${DESKTOP_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/packaging/${DESKTOP_ID}.metainfo.xml ${DESKTOP_METAINFO} @ONLY)

install(TARGETS lobby intro2 intro3 intro4 ending RUNTIME DESTINATION . COMPONENT programs)
install(FILES ${LINUX_PLAYER_README} DESTINATION . RENAME README.txt COMPONENT programs)

# The desktop's files, under share/ as any prefix has them.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${DESKTOP_ID}.desktop DESTINATION share/applications COMPONENT desktop)
install(FILES ${DESKTOP_METAINFO} DESTINATION share/metainfo COMPONENT desktop)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/assets/icon/icon-${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME ${DESKTOP_ID}.png COMPONENT desktop)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/assets/icon/icon.svg DESTINATION share/icons/hicolor/scalable/apps
        RENAME ${DESKTOP_ID}.svg COMPONENT desktop)

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME toviks-adventure)
set(CPACK_PACKAGE_VERSION ${VERSION_TEXT})
set(CPACK_PACKAGE_VENDOR "Tovik's Adventure")
set(CPACK_PACKAGE_CONTACT "Tovik's Adventure developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tovik's Adventure: the menu, level briefings and ending")
set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs open FreeType and fontconfig at their first call, so
# dpkg-shlibdeps cannot see them: the versions are those it gave when they
# were linked.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfontconfig1 (>= 2.12.6), libfreetype6 (>= 2.2.1)")
# Nothing links SDL2, so dpkg-shlibdeps cannot see it: without it everything
# works but game controllers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libsdl2-2.0-0)
# The summary above is the first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The five windowed programs around the game's levels: lobby (the main menu,
storyline, credits and level-1 briefing), intro2, intro3, intro4 (the level
briefings) and ending. They are installed to /opt/toviks-adventure; put the
level programs Level1.exe .. Level4.exe there beside them.")

# Only the .deb installs to fixed places, each component to its own: the
# programs to /opt/toviks-adventure, the desktop's files to /usr, where
# desktops look. The archive holds both in one folder.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/cpack-options.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} @ONLY CONTENT [[
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  set(CPACK_INSTALL_CMAKE_PROJECTS "@CMAKE_BINARY_DIR@;@PROJECT_NAME@;programs;/opt/toviks-adventure"
                                   "@CMAKE_BINARY_DIR@;@PROJECT_NAME@;desktop;/usr")
endif()
]])
include(CPack)
