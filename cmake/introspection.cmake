# SPDX-License-Identifier: LGPL-2.1-or-later
# GObject Introspection: TavHLS-MAJOR.MINOR.gir from the shared library and
# the public headers (g-ir-scanner), its typelib (g-ir-compiler), installed
# as <libdir>/girepository-1.0/TavHLS-MAJOR.MINOR.typelib and
# <datadir>/gir-1.0/TavHLS-MAJOR.MINOR.gir.  Included from the top-level
# CMakeLists.txt once the library and TAVHLS_PUBLIC_HEADERS are defined.
#
# TAVHLS_INTROSPECTION: AUTO (the default of a build of its own) builds them when g-ir-scanner and
# g-ir-compiler are found, except in a sanitizer build; ON requires them;
# OFF skips them.  A sanitizer build goes without: the scanner links and
# runs a dumper program against the library, and Python would load an
# instrumented library without its sanitizer runtime; the plain build
# covers the bindings.
# TAVHLS_INTROSPECTION_WERROR: the scanner's warnings (a missing annotation,
# a type it cannot bind) fail the build.
# Inside another project (add_subdirectory) the default is OFF, as for the
# tools and tests.
if(TAVHLS_TOP_LEVEL)
  set(default AUTO)
else()
  set(default OFF)
endif()
set(TAVHLS_INTROSPECTION ${default} CACHE STRING "Build the GIR and typelib: AUTO, ON or OFF")
set_property(CACHE TAVHLS_INTROSPECTION PROPERTY STRINGS AUTO ON OFF)
option(TAVHLS_INTROSPECTION_WERROR "Fail the build on g-ir-scanner warnings" ON)

find_program(TAVHLS_G_IR_SCANNER g-ir-scanner)
find_program(TAVHLS_G_IR_COMPILER g-ir-compiler)
set(TAVHLS_GI_TOOLS_FOUND OFF)
if(TAVHLS_G_IR_SCANNER AND TAVHLS_G_IR_COMPILER)
  set(TAVHLS_GI_TOOLS_FOUND ON)
endif()

set(TAVHLS_GI_ENABLED OFF)
if(TAVHLS_INTROSPECTION STREQUAL "ON")
  if(TAVHLS_SANITIZE)
    message(FATAL_ERROR "TAVHLS_INTROSPECTION=ON does not go with TAVHLS_SANITIZE (see cmake/introspection.cmake)")
  endif()
  if(NOT TAVHLS_GI_TOOLS_FOUND)
    message(FATAL_ERROR "TAVHLS_INTROSPECTION=ON needs g-ir-scanner and g-ir-compiler (gobject-introspection)")
  endif()
  set(TAVHLS_GI_ENABLED ON)
elseif(TAVHLS_INTROSPECTION STREQUAL "AUTO")
  if(TAVHLS_GI_TOOLS_FOUND AND NOT TAVHLS_SANITIZE)
    set(TAVHLS_GI_ENABLED ON)
  endif()
elseif(NOT TAVHLS_INTROSPECTION STREQUAL "OFF")
  message(FATAL_ERROR "TAVHLS_INTROSPECTION is AUTO, ON or OFF, not '${TAVHLS_INTROSPECTION}'")
endif()

set(TAVHLS_GIR_NAME TavHLS-${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
if(NOT TAVHLS_GI_ENABLED)
  return()
endif()

set(TAVHLS_GIR ${PROJECT_BINARY_DIR}/${TAVHLS_GIR_NAME}.gir)
# The name the reference documentation (docs/) reads it by.
set(TAVHLS_GIR_FILE ${TAVHLS_GIR})
set(TAVHLS_TYPELIB ${PROJECT_BINARY_DIR}/${TAVHLS_GIR_NAME}.typelib)
# The headers the scanner reads: the sources, which its comments come from,
# and the generated ones.  m3u8.h gathers the others and declares nothing.
set(scanned_headers)
foreach(header ${TAVHLS_PUBLIC_HEADERS})
  if(NOT header MATCHES "/m3u8\\.h$")
    if(NOT IS_ABSOLUTE ${header})
      set(header ${PROJECT_SOURCE_DIR}/${header})
    endif()
    list(APPEND scanned_headers ${header})
  endif()
endforeach()
list(APPEND scanned_headers ${PROJECT_SOURCE_DIR}/platform/tav/core.h)
set(glib_include_flags)
foreach(dir ${TAVHLS_GLIB_INCLUDE_DIRS})
  list(APPEND glib_include_flags -I${dir})
endforeach()
set(werror)
if(TAVHLS_INTROSPECTION_WERROR)
  set(werror --warn-error)
endif()

# The dumper is a C program the scanner compiles and links with the shared
# library (--library, --library-path); the library brings its C++ runtime
# with it.  CC is the project's C compiler.
add_custom_command(OUTPUT ${TAVHLS_GIR}
  COMMAND ${CMAKE_COMMAND} -E env CC=${CMAKE_C_COMPILER}
    ${TAVHLS_G_IR_SCANNER} --quiet
    --namespace=TavHLS --nsversion=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
    --identifier-prefix=TavHLS --identifier-prefix=Tav
    --symbol-prefix=tav_hls --symbol-prefix=tav --symbol-prefix=tavhls
    --include=GLib-2.0 --include=GObject-2.0 --pkg=gobject-2.0 --pkg-export=tavhls
    --c-include=tavhls/m3u8.h --warn-all ${werror}
    --library=tavhls --library-path=$<TARGET_FILE_DIR:tavhls>
    --sources-top-dirs=${PROJECT_SOURCE_DIR} --sources-top-dirs=${PROJECT_BINARY_DIR}
    -I${TAVHLS_BUILD_INCLUDE} -I${TAVHLS_BUILD_INCLUDE}/tavhls ${glib_include_flags}
    --output=${TAVHLS_GIR} ${scanned_headers}
  DEPENDS tavhls ${scanned_headers}
  COMMENT "g-ir-scanner: ${TAVHLS_GIR_NAME}.gir"
  VERBATIM)
add_custom_command(OUTPUT ${TAVHLS_TYPELIB}
  COMMAND ${TAVHLS_G_IR_COMPILER} --output=${TAVHLS_TYPELIB} ${TAVHLS_GIR}
  DEPENDS ${TAVHLS_GIR}
  COMMENT "g-ir-compiler: ${TAVHLS_GIR_NAME}.typelib"
  VERBATIM)
add_custom_target(tavhls_gir ALL DEPENDS ${TAVHLS_GIR} ${TAVHLS_TYPELIB})

if(TAVHLS_INSTALL)
  install(FILES ${TAVHLS_GIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/gir-1.0)
  install(FILES ${TAVHLS_TYPELIB} DESTINATION ${CMAKE_INSTALL_LIBDIR}/girepository-1.0)
endif()
