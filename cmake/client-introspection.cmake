# SPDX-License-Identifier: LGPL-2.1-or-later
# GObject Introspection of the client library: TavHLSClient-MAJOR.MINOR.gir
# from libtavhls-client and client.h with its generated enumerations'
# header, over the parser's TavHLS GIR (the chunk's key and date-time, the
# media type of a rendition are the parser's types), and its typelib;
# installed beside TavHLS-MAJOR.MINOR.  Included from
# ext/hls-client/CMakeLists.txt when cmake/introspection.cmake enabled the
# parser's (TAVHLS_INTROSPECTION, TAVHLS_INTROSPECTION_WERROR: the same
# options, so that no sanitizer build makes it).
set(TAVHLS_CLIENT_GIR_NAME TavHLSClient-${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
set(TAVHLS_CLIENT_GIR ${PROJECT_BINARY_DIR}/${TAVHLS_CLIENT_GIR_NAME}.gir)
set(TAVHLS_CLIENT_TYPELIB ${PROJECT_BINARY_DIR}/${TAVHLS_CLIENT_GIR_NAME}.typelib)
set(client_scanned_headers ${TAVHLS_CLIENT_HEADER} ${TAVHLS_CLIENT_ENUM_HEADER})
set(client_glib_flags)
foreach(dir ${TAVHLS_GLIB_INCLUDE_DIRS})
  list(APPEND client_glib_flags -I${dir})
endforeach()
set(client_werror)
if(TAVHLS_INTROSPECTION_WERROR)
  set(client_werror --warn-error)
endif()

# The dumper links the client library, which brings the parser's with it;
# the parser's GIR is read from the build tree (--include-uninstalled) and
# named in the result as an include of TavHLS.
add_custom_command(OUTPUT ${TAVHLS_CLIENT_GIR}
  COMMAND ${CMAKE_COMMAND} -E env CC=${CMAKE_C_COMPILER}
    ${TAVHLS_G_IR_SCANNER} --quiet
    --namespace=TavHLSClient --nsversion=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
    --identifier-prefix=TavHLS --symbol-prefix=tav_hls
    --include=GLib-2.0 --include=GObject-2.0 --include-uninstalled=${TAVHLS_GIR}
    --pkg=gobject-2.0 --pkg-export=tavhls-client
    --c-include=tavhls/client.h --warn-all ${client_werror}
    --library=tavhls-client
    --library-path=$<TARGET_FILE_DIR:tavhls-client> --library-path=$<TARGET_FILE_DIR:tavhls>
    --sources-top-dirs=${PROJECT_SOURCE_DIR} --sources-top-dirs=${PROJECT_BINARY_DIR}
    -I${CMAKE_CURRENT_SOURCE_DIR}/include -I${TAVHLS_CLIENT_BUILD_INCLUDE}
    -I${TAVHLS_BUILD_INCLUDE} -I${TAVHLS_BUILD_INCLUDE}/tavhls ${client_glib_flags}
    --output=${TAVHLS_CLIENT_GIR} ${client_scanned_headers}
  DEPENDS tavhls-client tavhls_gir ${TAVHLS_GIR} ${client_scanned_headers}
  COMMENT "g-ir-scanner: ${TAVHLS_CLIENT_GIR_NAME}.gir"
  VERBATIM)
add_custom_command(OUTPUT ${TAVHLS_CLIENT_TYPELIB}
  COMMAND ${TAVHLS_G_IR_COMPILER} --includedir=${PROJECT_BINARY_DIR}
    --output=${TAVHLS_CLIENT_TYPELIB} ${TAVHLS_CLIENT_GIR}
  DEPENDS ${TAVHLS_CLIENT_GIR} ${TAVHLS_GIR}
  COMMENT "g-ir-compiler: ${TAVHLS_CLIENT_GIR_NAME}.typelib"
  VERBATIM)
add_custom_target(tavhls_client_gir ALL DEPENDS ${TAVHLS_CLIENT_GIR} ${TAVHLS_CLIENT_TYPELIB})

if(TAVHLS_INSTALL)
  install(FILES ${TAVHLS_CLIENT_GIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/gir-1.0)
  install(FILES ${TAVHLS_CLIENT_TYPELIB} DESTINATION ${CMAKE_INSTALL_LIBDIR}/girepository-1.0)
endif()
