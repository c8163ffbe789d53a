# GoogleTest for the tests: the installed library (libgtest-dev), or, with
# LEAF_GTEST_SOURCE, GoogleTest's sources (Debian's googletest package puts
# them in /usr/src/googletest) built in this build tree with the project's
# compiler and C++ library. A build on another C++ library (clang with
# libc++) needs the latter: the packaged libgtest is built for libstdc++.
set(LEAF_GTEST_SOURCE "" CACHE PATH
  "Build GoogleTest from the sources in this directory instead of using the installed library")
if(LEAF_GTEST_SOURCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${LEAF_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest_main)  # GoogleTest 1.11 and later define them
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
