# The Debian package: `cmake --build BUILD --target package` (or cpack in BUILD) writes
# BUILD/ferrite_VERSION_ARCH.deb with both programs, their manual pages, the README, the
# copyright and changelog files, and the bash completion for ferrite-scan.

install(FILES README.md packaging/copyright ${FERRITE_GENERATED}/changelog
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES completion/ferrite-scan DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

if(BUILD_TESTING)
  # The completion where cmake --install puts it, loaded as bash-completion loads it, offers what
  # the installed ferrite-scan --help lists.
  add_test(NAME bash_completion
           COMMAND sh -c "rm -rf \"$1\" && ${CMAKE_COMMAND} --install \"$2\" --prefix \"$1\" >/dev/null && bash \"$3\" \"$1/${CMAKE_INSTALL_DATADIR}\" \"$1/${CMAKE_INSTALL_BINDIR}/ferrite-scan\""
                   completion-check ${CMAKE_BINARY_DIR}/completion-check ${CMAKE_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR}/tests/completion_test.sh)
  set_tests_properties(bash_completion PROPERTIES SKIP_RETURN_CODE 77)
endif()

set(FERRITE_MAINTAINER "the ferrite authors <maintainers@users.noreply.c-seed-b510fe5c.example>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ferrite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FERRITE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert recordings of Philips P2000 cassette tapes to tape images")
# Each line becomes a line of the control file's description, which must stay within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "ferrite turns a sound recording of a Philips P2000 cassette tape, raw unsigned
8-bit samples at 44100 Hz, into a P2000 tape image: the bytes stored on the
tape, in order. ferrite-scan reads the recordings people make (WAV, FLAC, AIFF
and other audio files, of any rate and number of channels), finds the channel,
polarity and threshold at which the tape decodes best, maps its records, and
merges several takes of one tape into one image, record by record.")
# The libraries the programs link against, libsndfile and libsoxr among them, found by
# dpkg-shlibdeps from the binaries rather than listed here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# cmake --install leaves the manual pages and the changelog as they are; in the package they
# are compressed, as Debian installs them.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianDocs.cmake)
set(CPACK_FERRITE_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_FERRITE_DOCDIR ${CMAKE_INSTALL_DOCDIR})
include(CPack)
