# The reference manual (Debian's doxygen): target kvdise_docs writes
# ${CMAKE_BINARY_DIR}/docs/html with every doxygen warning an error, so an
# undocumented export fails it. Included by cmake/sdk.cmake and
# cmake/windows_sdk.cmake.
find_program(KVDISE_DOXYGEN doxygen)
if(NOT KVDISE_DOXYGEN)
  message(STATUS "doxygen not found: no reference manual (./dev docs installs it)")
  return()
endif()
set(KVDISE_DOCS_DIR ${CMAKE_BINARY_DIR}/docs)
set(KVDISE_DOCS_INDEX ${KVDISE_DOCS_DIR}/html/index.html)
file(GLOB KVDISE_DOC_INPUTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/kvdise/*.h
     ${CMAKE_SOURCE_DIR}/docs/* ${CMAKE_SOURCE_DIR}/src/api/*.exports)
add_custom_command(
  OUTPUT ${KVDISE_DOCS_INDEX}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${KVDISE_DOCS_DIR}/html
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUT=${KVDISE_DOCS_DIR}/exported_names.md
          -P ${CMAKE_SOURCE_DIR}/docs/make_export_table.cmake
  COMMAND ${CMAKE_COMMAND} -E env KVDISE_VERSION=${PROJECT_VERSION} KVDISE_DOCS_OUT=${KVDISE_DOCS_DIR}
          KVDISE_EXPORT_TABLE=${KVDISE_DOCS_DIR}/exported_names.md KVDISE_WARN_AS_ERROR=YES
          ${KVDISE_DOXYGEN} docs/Doxyfile
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  DEPENDS ${KVDISE_DOC_INPUTS}
  COMMENT "Building the reference manual (doxygen, warnings are errors)"
  VERBATIM)
add_custom_target(kvdise_docs DEPENDS ${KVDISE_DOCS_INDEX})
