# The Debian package: `cpack -G DEB` in the build directory packs what the
# install rules install (the programs, their manual pages, the shell
# completions and share/doc/leaf) under /usr.

set(LEAF_PACKAGE_MAINTAINER "leaf maintainers <maintainers@users.noreply.c-seed-1954e989.example>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME leaf)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${LEAF_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Command-line tools that rewrite DVI files, the page files TeX writes."
  "leafpick copies the pages that page specifications select, by TeX's"
  "page counters or by position, into a new DVI file; leafjoin concatenates"
  "DVI files into one, merging their fonts; leafinfo shows the pages and"
  "fonts of a DVI file, what page words would select, and checks it. Each"
  "reads its input once, front to back; leafpick and leafinfo read pipes."
  "leaf writes pages in any order: by position from either end, by"
  "numbering run, reversed, repeated, blank; it joins with page lists,"
  "splits, and orders pages for booklets.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION tex)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies: by dpkg-shlibdeps where it is installed (see there).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-deps.cmake)
set(CPACK_LEAF_PROGRAMS_FILE ${CMAKE_BINARY_DIR}/programs.txt)
set(CPACK_LEAF_OBJDUMP ${CMAKE_OBJDUMP})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

include(CPack)
