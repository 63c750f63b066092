# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's compiler and linker flags (stack protector, _FORTIFY_SOURCE=2,
# format checks, full RELRO with BIND_NOW, position-independent executables)
# for every optimised build, so the build the tests run is the build the
# packages are made from. The build type keeps choosing -O and -g. The
# reproducible-path flags are left out: they name the checkout, which would
# keep checkouts from sharing the compiler cache (the packages are made
# from build/ by scripts/package, not rebuilt).
option(ZELVO_HARDENING "Compile with Debian's hardening flags (dpkg-buildflags)" ON)
find_program(ZELVO_DPKG_BUILDFLAGS dpkg-buildflags)

if(ZELVO_HARDENING AND NOT ZELVO_SANITIZE AND NOT ZELVO_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  if(NOT ZELVO_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags not found (package dpkg-dev); or configure with -DZELVO_HARDENING=OFF")
  endif()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  set(_zelvo_compile "")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
              ${ZELVO_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE _zelvo_flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(_zelvo_flags UNIX_COMMAND "${_zelvo_flags}")
    list(FILTER _zelvo_flags EXCLUDE REGEX "^-(O[0-9sgz]?|g[0-9]?)$")
    if(kind STREQUAL "LDFLAGS")
      add_link_options(${_zelvo_flags})
    else()
      list(APPEND _zelvo_compile ${_zelvo_flags})
    endif()
  endforeach()
  add_compile_options(${_zelvo_compile})
  message(STATUS "Hardening flags: ${_zelvo_compile}")
endif()
