# What players of the Linux programs get (cpack --preset linux): a .deb that
# installs the five programs and their readme to /opt/toviks-adventure, the
# folder the level programs then go in, and a .tar.gz of the same folder.
# The .deb's dependencies come from the built programs (dpkg-shlibdeps); SDL2,
# which the programs load at run time only for game controllers, is
# recommended, not required.
set(LINUX_PLAYER_README ${CMAKE_BINARY_DIR}/packaging/README-linux.txt)
configure_file(${PROJECT_SOURCE_DIR}/packaging/README-linux.txt ${LINUX_PLAYER_README} @ONLY)

install(TARGETS lobby intro2 intro3 intro4 ending RUNTIME DESTINATION .)
install(FILES ${LINUX_PLAYER_README} DESTINATION . RENAME README.txt)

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
# Nothing links SDL2, so dpkg-shlibdeps cannot see it: without it everything
# works but game controllers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libsdl2-2.0-0)
# The summary above is the first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The five windowed programs around the game's levels: lobby (the main menu,
storyline, credits and level-1 briefing), intro2, intro3, intro4 (the level
briefings) and ending. They are installed to /opt/toviks-adventure; put the
level programs Level1.exe .. Level4.exe there beside them.")

# Only the .deb installs to a fixed place; the archive holds the folder alone.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/cpack-options.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} [[
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /opt/toviks-adventure)
endif()
]])
include(CPack)
