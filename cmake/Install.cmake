# Install layout (freedesktop and Debian conventions) and the Debian package.
#
#   cmake --install build --prefix ~/.local     # or /usr/local, the default
#   (cd build && cpack -G DEB)                  # build/clipvane_<version>-1_<arch>.deb
#
# The reverse-DNS id ties the desktop entry, the icon and the AppStream
# metainfo together; software centres match them by that name.
include(GNUInstallDirs)

set(CLIPVANE_APP_ID org.clipvane.Clipvane)
set(CLIPVANE_ICON_SIZES 16 22 24 32 48 64 128 256)

install(TARGETS clipvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/${CLIPVANE_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${CLIPVANE_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/clipvane.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The PNG sizes are rendered from the SVG once and checked in
# (packaging/render-icons.sh), so building needs no SVG renderer; panels and
# trays that cannot scale SVG pick the nearest PNG.
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/${CLIPVANE_APP_ID}.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS CLIPVANE_ICON_SIZES)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/${size}x${size}/${CLIPVANE_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Debian wants the licence as a machine-readable copyright file in the
# package's doc folder. It is made from LICENSE, so the licence text has one
# home: each line indented by one space, empty lines written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE clipvane_license)
string(STRIP "${clipvane_license}" clipvane_license)
string(REGEX REPLACE "\n\n" "\n.\n" clipvane_license "${clipvane_license}")
string(REGEX REPLACE "\n" "\n " clipvane_license "${clipvane_license}")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Clipvane

Files: *
Copyright: 2026 the Clipvane developers
License: Expat
 ${clipvane_license}
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# --- CPack: a .deb for Debian 12 and its derivatives -------------------------
set(CLIPVANE_PACKAGE_MAINTAINER "The Clipvane developers <maintainers@clipvane.invalid>"
  CACHE STRING "Maintainer field of the Debian package (name <e-mail>)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME clipvane)
set(CPACK_PACKAGE_VENDOR "The Clipvane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray screenshot tool with annotation and upload")
set(CPACK_PACKAGE_DESCRIPTION
"Clipvane lives in the tray of an X11 desktop. Print Screen, a click on the
tray icon or its menu freezes one monitor and opens a full-screen editor: drag
out a selection, annotate it with arrows, shapes, free-hand strokes and text,
and one key press uploads it to an image host in the background and puts the
link on the clipboard. The picture can also be saved as a JPEG file.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CONTACT "${CLIPVANE_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CLIPVANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Qt's Wayland plug-in, which no linker sees either: with it the program runs
# natively in a Wayland session, without it through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)

# Libraries are best found by dpkg-shlibdeps, which reads what the binary
# really links and adds the minimum versions. What no linker sees goes in by
# hand: the DejaVu faces the pictures and pop-up are drawn with (the condensed
# cut is in -extra) and the CA bundle the upload verifies the host against.
set(clipvane_runtime_extras fonts-dejavu-core fonts-dejavu-extra ca-certificates)
find_program(CLIPVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CLIPVANE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(clipvane_depends ${clipvane_runtime_extras})
else()
  set(clipvane_depends
    libqt6widgets6 libqt6gui6 libqt6core6 libqt6network6
    libcurl4 libjpeg62-turbo libxcb1 libxcb-shm0 libxcb-keysyms1 libwayland-client0 libstdc++6 libgcc-s1 libc6
    ${clipvane_runtime_extras})
endif()
list(JOIN clipvane_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

include(CPack)
