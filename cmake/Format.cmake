# SPDX-License-Identifier: GPL-3.0-or-later
# `format`: rewrites the C++ sources in the house style (.clang-format);
# `format-check`: fails, naming each place, where a source is not in it (CI
# runs it). Neither is part of the build. clang-format is in scripts/setup.
find_program(ZELVO_CLANG_FORMAT NAMES clang-format)
if(ZELVO_CLANG_FORMAT)
  file(GLOB_RECURSE zelvo_format_sources CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/ZelvoUploader/*.cpp" "${PROJECT_SOURCE_DIR}/ZelvoUploader/*.h"
       "${PROJECT_SOURCE_DIR}/tools/*.cpp" "${PROJECT_SOURCE_DIR}/tools/*.h"
       "${PROJECT_SOURCE_DIR}/tests/*.cpp" "${PROJECT_SOURCE_DIR}/tests/*.h"
       "${PROJECT_SOURCE_DIR}/bench/*.cpp" "${PROJECT_SOURCE_DIR}/bench/*.h")
  add_custom_target(format
    COMMAND "${ZELVO_CLANG_FORMAT}" -i --style=file ${zelvo_format_sources}
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "Formatting the C++ sources"
    VERBATIM)
  add_custom_target(format-check
    COMMAND "${ZELVO_CLANG_FORMAT}" --dry-run --Werror --style=file ${zelvo_format_sources}
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "Checking the C++ sources' formatting"
    VERBATIM)
else()
  message(STATUS "clang-format not found (package clang-format): no format and format-check targets")
endif()
