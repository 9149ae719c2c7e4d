# Fails when translations/clipvane.ts no longer holds exactly the texts the
# sources mark for translation: someone changed a text and did not run
# `cmake --build build --target update_translations`.
#   -DLUPDATE=<lupdate> -DTEMPLATE=<clipvane.ts> -DSOURCES=<file listing the sources> -DWORK=<folder>
file(MAKE_DIRECTORY ${WORK})
set(copy ${WORK}/clipvane.ts)
configure_file(${TEMPLATE} ${copy} COPYONLY)
file(STRINGS ${SOURCES} source_files)
execute_process(COMMAND ${LUPDATE} -silent -no-obsolete -locations none ${source_files} -ts ${copy}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${status})")
endif()
file(READ ${TEMPLATE} committed)
file(READ ${copy} current)
if(NOT committed STREQUAL current)
  execute_process(COMMAND diff -u ${TEMPLATE} ${copy})
  message(FATAL_ERROR "translations/clipvane.ts is out of date: run cmake --build build --target update_translations")
endif()
