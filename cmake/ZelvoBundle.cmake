# SPDX-License-Identifier: GPL-3.0-or-later
# Assembles the relocatable application folder ZelvoUploader.app/ and zips it.
#
#   zelvo_add_bundle(<target> [ALL]
#     MAIN <executable target>          what the launcher starts
#     [EXECUTABLES <target>...]         more programs for bin/
#     [MODULES <target>...]             loadable modules for lib/zelvo-uploader/
#     [DIRECTORIES <dir>...]            copied whole into the bundle (e.g. qml)
#     [FILES <file>...]                 copied to the bundle's top (resources)
#     [VERSION <text>]                  default: PROJECT_VERSION
#     [BUILD <number>]                  default: ZELVO_BUILD_NUMBER
#     [OUTPUT_DIRECTORY <dir>]          default: <binary dir>/bundle
#     [ZIP_NAME <file name>]            default: ZelvoUploader-<BUILD>.zip
#     [SIGNING_KEY <private key file>]) signs with zelvo-codesign when given
#
# The bundle:  ZelvoUploader.app/ZelvoUploader    launcher (sh), finds its own folder
#              ZelvoUploader.app/bin/             MAIN and EXECUTABLES
#              ZelvoUploader.app/lib/zelvo-uploader/  MODULES, where the
#                                                  programs look for them
#              ZelvoUploader.app/<dir>/           each of DIRECTORIES
#              ZelvoUploader.app/metadata.json    {"name", "version", "build"}
#              ZelvoUploader.app/_signature/      when signed
# and next to it the zip, with the bundle at the archive's top.
#
# Sets <target>_BUNDLE_DIR and <target>_BUNDLE_ZIP in the caller's scope.
include_guard(GLOBAL)

if(NOT CMAKE_SCRIPT_MODE_FILE)

find_program(ZELVO_ZIP_PROGRAM zip REQUIRED)

function(zelvo_add_bundle target)
  cmake_parse_arguments(PARSE_ARGV 1 B "ALL" "MAIN;VERSION;BUILD;OUTPUT_DIRECTORY;ZIP_NAME;SIGNING_KEY"
                        "EXECUTABLES;MODULES;DIRECTORIES;FILES")
  if(NOT B_MAIN)
    message(FATAL_ERROR "zelvo_add_bundle(${target}): MAIN is required")
  endif()
  if(NOT DEFINED B_VERSION)
    set(B_VERSION "${PROJECT_VERSION}")
  endif()
  if(NOT DEFINED B_BUILD)
    set(B_BUILD "${ZELVO_BUILD_NUMBER}")
  endif()
  if(NOT B_OUTPUT_DIRECTORY)
    set(B_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/bundle")
  endif()
  if(NOT B_ZIP_NAME)
    set(B_ZIP_NAME "ZelvoUploader-${B_BUILD}.zip")
  endif()

  set(depends ${B_MAIN} ${B_EXECUTABLES} ${B_MODULES})
  set(executables "$<TARGET_FILE:${B_MAIN}>")
  foreach(exe IN LISTS B_EXECUTABLES)
    list(APPEND executables "$<TARGET_FILE:${exe}>")
  endforeach()
  set(modules "")
  foreach(module IN LISTS B_MODULES)
    list(APPEND modules "$<TARGET_FILE:${module}>")
  endforeach()
  set(directories "")
  foreach(dir IN LISTS B_DIRECTORIES)
    get_filename_component(dir "${dir}" ABSOLUTE)
    list(APPEND directories "${dir}")
    file(GLOB_RECURSE inside CONFIGURE_DEPENDS "${dir}/*")
    list(APPEND depends ${inside})
  endforeach()
  set(files "")
  foreach(f IN LISTS B_FILES)
    get_filename_component(f "${f}" ABSOLUTE)
    list(APPEND files "${f}")
    list(APPEND depends "${f}")
  endforeach()
  set(codesign "")
  if(B_SIGNING_KEY)
    set(codesign "$<TARGET_FILE:zelvo-codesign>")
    list(APPEND depends zelvo-codesign "${B_SIGNING_KEY}")
  endif()

  # What the assembly step needs, with the programs' final paths filled in.
  set(config "${CMAKE_CURRENT_BINARY_DIR}/${target}-bundle.cmake")
  file(GENERATE OUTPUT "${config}" CONTENT
"set(OUT [==[${B_OUTPUT_DIRECTORY}]==])
set(ZIP_NAME [==[${B_ZIP_NAME}]==])
set(MAIN_NAME [==[$<TARGET_FILE_NAME:${B_MAIN}>]==])
set(EXECUTABLES [==[${executables}]==])
set(MODULES [==[${modules}]==])
set(DIRECTORIES [==[${directories}]==])
set(FILES [==[${files}]==])
set(VERSION [==[${B_VERSION}]==])
set(BUILD [==[${B_BUILD}]==])
set(SIGNING_KEY [==[${B_SIGNING_KEY}]==])
set(CODESIGN [==[${codesign}]==])
set(ZIP_PROGRAM [==[${ZELVO_ZIP_PROGRAM}]==])
")

  set(zip "${B_OUTPUT_DIRECTORY}/${B_ZIP_NAME}")
  add_custom_command(
    OUTPUT "${zip}"
    COMMAND "${CMAKE_COMMAND}" "-DZELVO_BUNDLE_CONFIG=${config}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS ${depends} "${config}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Assembling ZelvoUploader.app for ${target}"
    VERBATIM)
  if(B_ALL)
    add_custom_target(${target} ALL DEPENDS "${zip}")
  else()
    add_custom_target(${target} DEPENDS "${zip}")
  endif()
  set(${target}_BUNDLE_DIR "${B_OUTPUT_DIRECTORY}/ZelvoUploader.app" PARENT_SCOPE)
  set(${target}_BUNDLE_ZIP "${zip}" PARENT_SCOPE)
endfunction()

else()

# Script mode: cmake -DZELVO_BUNDLE_CONFIG=<file> -P ZelvoBundle.cmake
include("${ZELVO_BUNDLE_CONFIG}")
set(app "${OUT}/ZelvoUploader.app")
file(REMOVE_RECURSE "${app}")
file(REMOVE "${OUT}/${ZIP_NAME}")
file(MAKE_DIRECTORY "${app}/bin")

foreach(exe IN LISTS EXECUTABLES)
  file(COPY "${exe}" DESTINATION "${app}/bin")
endforeach()
foreach(module IN LISTS MODULES)
  file(COPY "${module}" DESTINATION "${app}/lib/zelvo-uploader")
endforeach()
foreach(dir IN LISTS DIRECTORIES)
  file(COPY "${dir}" DESTINATION "${app}")
endforeach()
foreach(f IN LISTS FILES)
  file(COPY "${f}" DESTINATION "${app}")
endforeach()

foreach(field VERSION BUILD)
  string(REPLACE "\\" "\\\\" ${field} "${${field}}")
  string(REPLACE "\"" "\\\"" ${field} "${${field}}")
endforeach()
file(WRITE "${app}/metadata.json" "{\"name\":\"栎映台上传\",\"version\":\"${VERSION}\",\"build\":\"${BUILD}\"}\n")

file(WRITE "${app}/ZelvoUploader"
"#!/bin/sh
# Starts 栎映台上传 from wherever this folder has been put.
here=$(CDPATH= cd -- \"$(dirname -- \"$0\")\" && pwd -P) || exit 1
if [ -d \"$here/qml\" ]; then
  QML_IMPORT_PATH=\"$here/qml\${QML_IMPORT_PATH:+:\$QML_IMPORT_PATH}\"
  export QML_IMPORT_PATH
fi
exec \"$here/bin/${MAIN_NAME}\" \"$@\"
")
file(CHMOD "${app}/ZelvoUploader" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
file(CHMOD "${app}/metadata.json" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

if(SIGNING_KEY)
  execute_process(COMMAND "${CODESIGN}" sign "${app}" --key "${SIGNING_KEY}" RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "signing ${app} failed")
  endif()
endif()

# -y keeps links as links, -X leaves out owner ids and extra timestamps.
execute_process(COMMAND "${ZIP_PROGRAM}" -q -r -y -X "${ZIP_NAME}" ZelvoUploader.app
                WORKING_DIRECTORY "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}/${ZIP_NAME}")
  message(FATAL_ERROR "zipping ${app} failed")
endif()

endif()
