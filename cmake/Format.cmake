# SPDX-License-Identifier: GPL-3.0-or-later
# `format`: rewrites the C++ sources in the house style (.clang-format).
# Absent when clang-format is not installed; it is never part of the build.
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
endif()
