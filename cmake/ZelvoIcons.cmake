# SPDX-License-Identifier: GPL-3.0-or-later
# The application icon for the desktop: the SVG, and PNGs rendered from it
# at the sizes desktops look up (rsvg-convert, package librsvg2-bin).
find_program(ZELVO_RSVG_CONVERT rsvg-convert REQUIRED)

function(zelvo_install_icons svg name)
  set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${svg} DESTINATION ${hicolor}/scalable/apps RENAME ${name}.svg)
  set(pngs "")
  foreach(size 16 24 32 48 64 128 256)
    set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}/${name}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}
      COMMAND ${ZELVO_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_CURRENT_SOURCE_DIR}/${svg}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${svg}
      VERBATIM)
    list(APPEND pngs ${png})
    install(FILES ${png} DESTINATION ${hicolor}/${size}x${size}/apps)
  endforeach()
  add_custom_target(zelvo_icons ALL DEPENDS ${pngs})
endfunction()
