# Run by CPack on the staged files before it builds the Debian package: moves
# them to where Debian looks for them, which is not where a plain
# `cmake --install` puts them, and adds what Debian asks of a package.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# Debian's zsh searches vendor-completions for the functions of packages.
file(MAKE_DIRECTORY "${usr}/share/zsh/vendor-completions")
file(RENAME "${usr}/share/zsh/site-functions/_vorn" "${usr}/share/zsh/vendor-completions/_vorn")
file(REMOVE_RECURSE "${usr}/share/zsh/site-functions")

# Packaged manual pages are compressed; -n keeps the package reproducible.
execute_process(COMMAND gzip -9nf "${usr}/share/man/man1/vorn.1" COMMAND_ERROR_IS_FATAL ANY)

# The sections Debian's own stripping removes too (CPack's strip has taken the
# debug information and the symbol table already).
execute_process(COMMAND "${CPACK_VORN_OBJCOPY}" --remove-section=.comment --remove-section=.note
                        "${usr}/bin/vorn" COMMAND_ERROR_IS_FATAL ANY)

# The copyright file in Debian's machine-readable format, the licence's text
# taken from LICENSE; and the changelog that a package with no Debian
# revision (a native one) carries, one entry for this version.
set(doc "${usr}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(READ "${CPACK_VORN_LICENSE}" license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" notice "${license}")
set(holders "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" license "${license}")
string(STRIP "${license}" license)
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "\n" "\n " license "${license}")
file(WRITE "${doc}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holders}\n"
  "License: Expat\n"
  " ${license}\n")
# The date of the build, or SOURCE_DATE_EPOCH's for a reproducible one.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog"
  "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n"
  "\n"
  "  * vorn ${CPACK_PACKAGE_VERSION}, packaged from its source tree by CPack.\n"
  "\n"
  " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
execute_process(COMMAND gzip -9nf "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
