# Client code for the Wayland protocols the platform layer (and the tests'
# own Wayland clients) speak, made by wayland-scanner at build time: the
# header and the interface tables of each protocol XML go into the build tree
# and are compiled into the target named. Only that target sees the headers,
# so nothing outside platform/ can reach a Wayland interface. Each target has
# a folder of its own: two targets may generate the same protocol, and two
# rules making one file would race.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_check_modules(WAYLAND_SCANNER REQUIRED wayland-scanner)
pkg_check_modules(WAYLAND_PROTOCOLS REQUIRED wayland-protocols)
pkg_get_variable(WAYLAND_SCANNER_EXECUTABLE wayland-scanner wayland_scanner)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT WAYLAND_SCANNER_EXECUTABLE OR NOT EXISTS "${WAYLAND_SCANNER_EXECUTABLE}")
  message(FATAL_ERROR "wayland-scanner not found (pkg-config wayland-scanner names '${WAYLAND_SCANNER_EXECUTABLE}')")
endif()

# The scanner's interface tables are C. They are compiled as C++ from a
# wrapper that includes them after their header (whose extern declarations
# give the const tables external linkage), so no C compiler joins the build:
# the sanitizer builds hand their flags to the C++ compiler alone.
function(clipvane_wayland_protocols target)
  set(out ${CMAKE_BINARY_DIR}/generated/wayland/${target})
  file(MAKE_DIRECTORY ${out})
  foreach(xml IN LISTS ARGN)
    if(NOT EXISTS ${xml})
      message(FATAL_ERROR "Wayland protocol ${xml} is missing")
    endif()
    get_filename_component(name ${xml} NAME_WE)
    add_custom_command(
      OUTPUT ${out}/${name}-client-protocol.h
      COMMAND ${WAYLAND_SCANNER_EXECUTABLE} client-header ${xml} ${out}/${name}-client-protocol.h
      DEPENDS ${xml}
      COMMENT "wayland-scanner: ${name} client header"
      VERBATIM)
    add_custom_command(
      OUTPUT ${out}/${name}-protocol.c
      COMMAND ${WAYLAND_SCANNER_EXECUTABLE} private-code ${xml} ${out}/${name}-protocol.c
      DEPENDS ${xml}
      COMMENT "wayland-scanner: ${name} interface tables"
      VERBATIM)
    file(CONFIGURE OUTPUT ${out}/${name}-tables.cpp CONTENT
      "#include <stddef.h>\n#include <stdint.h>\n#include <stdlib.h>\n#include \"${name}-client-protocol.h\"\nextern \"C\" {\n#include \"${name}-protocol.c\"\n}\n")
    set_source_files_properties(${out}/${name}-protocol.c PROPERTIES HEADER_FILE_ONLY ON)
    # GCC notes that the tables' hidden visibility comes after the header's
    # declarations; in a static library it changes nothing.
    set_source_files_properties(${out}/${name}-tables.cpp PROPERTIES
      COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-attributes>
      OBJECT_DEPENDS "${out}/${name}-client-protocol.h;${out}/${name}-protocol.c")
    target_sources(${target} PRIVATE ${out}/${name}-client-protocol.h ${out}/${name}-protocol.c
                                     ${out}/${name}-tables.cpp)
  endforeach()
  target_include_directories(${target} PRIVATE ${out})
  target_link_libraries(${target} PRIVATE PkgConfig::WAYLAND_CLIENT)
endfunction()
