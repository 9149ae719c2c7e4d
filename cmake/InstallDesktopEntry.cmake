# Run while installing (cmake_install.cmake includes it, after Install.cmake
# set CLIPVANE_ENTRY_TEMPLATE, CLIPVANE_ENTRY_MADE, CLIPVANE_BINDIR and
# CLIPVANE_DATADIR): writes the desktop entry with the absolute path the
# binary is installed at, which KWin needs to grant it ScreenShot2, and
# installs it. CMAKE_INSTALL_PREFIX is the prefix of this install (--prefix,
# or CPack's); file(INSTALL) adds DESTDIR itself.
foreach(kind BINDIR DATADIR)
  if(IS_ABSOLUTE "${CLIPVANE_${kind}}")
    set(clipvane_${kind} "${CLIPVANE_${kind}}")
  else()
    set(clipvane_${kind} "${CMAKE_INSTALL_PREFIX}/${CLIPVANE_${kind}}")
  endif()
endforeach()

# TryExec takes the path as it is; Exec takes a quoted argument for a path
# with blanks, and the few characters that would need escaping inside the
# quotes have no business in a prefix.
set(CLIPVANE_BINARY "${clipvane_BINDIR}/clipvane")
set(CLIPVANE_EXEC "${CLIPVANE_BINARY}")
if(CLIPVANE_BINARY MATCHES "[\"`$\\\\]")
  message(FATAL_ERROR "The desktop entry cannot name ${CLIPVANE_BINARY}: choose a prefix without \" ` $ or \\")
elseif(CLIPVANE_BINARY MATCHES "[ \t]")
  set(CLIPVANE_EXEC "\"${CLIPVANE_BINARY}\"")
endif()

configure_file("${CLIPVANE_ENTRY_TEMPLATE}" "${CLIPVANE_ENTRY_MADE}" @ONLY)
file(INSTALL DESTINATION "${clipvane_DATADIR}/applications" TYPE FILE FILES "${CLIPVANE_ENTRY_MADE}")
