# Run by CPack on the staged files before it builds the Debian package: moves
# them to where Debian looks for them, which is not where a plain
# `cmake --install` puts them.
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
