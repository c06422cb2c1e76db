# Run by cpack on the staged files before it builds the package. The manual pages and the
# changelog are compressed as Debian installs them, by gzip -9 without a name or time stamp so
# that one tree always gives the same bytes. The changelog's latest entry must be the version
# being packaged, or the package would describe another release: packaging/changelog.in writes
# it as @PROJECT_VERSION@, and an entry added above it for a new release must too.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(changelog "${root}/${CPACK_FERRITE_DOCDIR}/changelog")

file(READ "${changelog}" head LIMIT 256)
string(REGEX MATCH "^[^ ]+ \\(([^)]*)\\)" latest "${head}")
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "packaging/changelog.in: its latest entry is for version "
                      "\"${CMAKE_MATCH_1}\", not ${CPACK_PACKAGE_VERSION}: write it as "
                      "(@PROJECT_VERSION@)")
endif()

file(GLOB pages "${root}/${CPACK_FERRITE_MANDIR}/man*/*")
foreach(file IN LISTS pages changelog)
  execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
