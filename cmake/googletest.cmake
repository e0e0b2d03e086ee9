# Whether to build the tests. -DBUILD_TESTING=ON asks for them, and stops
# the configure where GoogleTest or GoogleMock is missing; -DBUILD_TESTING=OFF
# leaves them out; asked nothing, the build has them where both are found,
# and is the program alone elsewhere (a packager's or a user's plain build
# needs no test library). Not cached when found out: the next configure
# looks again.
set(WFMERGE_GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH
    "GoogleTest's sources, built for the tests where no GoogleTest package is found")
if(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
  # GoogleTest's own package file first (any CMake), then CMake's module,
  # which gives the same targets from CMake 3.23 on. A cross-build finds none
  # built for its target: asked for the tests, it builds the sources that
  # Debian's libgtest-dev ships (tests/), or those of WFMERGE_GOOGLETEST_SOURCES.
  find_package(GTest CONFIG QUIET)
  if(NOT TARGET GTest::gmock)
    find_package(GTest QUIET)
  endif()
  if(TARGET GTest::gmock OR (DEFINED BUILD_TESTING AND EXISTS ${WFMERGE_GOOGLETEST_SOURCES}/googlemock/CMakeLists.txt))
    set(wfmerge_googletest ON)
  else()
    set(wfmerge_googletest OFF)
  endif()
  if(DEFINED BUILD_TESTING AND NOT wfmerge_googletest)
    message(FATAL_ERROR "BUILD_TESTING is ON, but GoogleTest and GoogleMock were not found: "
                        "install them (Debian's libgtest-dev and libgmock-dev), or leave "
                        "BUILD_TESTING out to build the program alone")
  endif()
  if(NOT DEFINED BUILD_TESTING)
    set(BUILD_TESTING ${wfmerge_googletest})
    if(NOT BUILD_TESTING)
      message(STATUS "GoogleTest and GoogleMock not found: the program is built without its tests")
    endif()
  endif()
endif()
