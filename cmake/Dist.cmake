# The installable folder, build/out/dist: the four programs with the monitor's
# chip maps beside them, the window's pictures in Pic\, and in VexoBRV\ the
# settings files that go below the common application-data folder. Built with
# everything else, so that the tests can start the programs from it.
find_program(VEXO_PYTHON python3 REQUIRED)
set(VEXO_DIST ${CMAKE_BINARY_DIR}/dist)
set(dist_files)

foreach(program Vazarur Tamberlo Zided Kelmont)
  add_custom_command(OUTPUT ${VEXO_DIST}/${program}.exe
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${VEXO_DIST}/${program}.exe
    DEPENDS ${program})
  list(APPEND dist_files ${VEXO_DIST}/${program}.exe)
endforeach()

foreach(map QK20336.INI QK20338.INI)
  add_custom_command(OUTPUT ${VEXO_DIST}/${map}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/monitor/program/${map} ${VEXO_DIST}/${map}
    DEPENDS ${CMAKE_SOURCE_DIR}/monitor/program/${map})
  list(APPEND dist_files ${VEXO_DIST}/${map})
endforeach()

set(pictures)
foreach(picture Banner01 Banner02 BannerLogo Mini Max Maxi about)
  list(APPEND pictures ${VEXO_DIST}/Pic/${picture}.bmp)
endforeach()
add_custom_command(OUTPUT ${pictures}
  COMMAND ${VEXO_PYTHON} ${CMAKE_SOURCE_DIR}/backup/program/make-pictures.py ${VEXO_DIST}/Pic
  DEPENDS ${CMAKE_SOURCE_DIR}/backup/program/make-pictures.py)

set(settings ${VEXO_DIST}/VexoBRV/LANG.ini ${VEXO_DIST}/VexoBRV/CurrentSetup.ini
  ${VEXO_DIST}/VexoBRV/BackPath.ini)
add_custom_command(OUTPUT ${settings}
  COMMAND ${VEXO_PYTHON} ${CMAKE_SOURCE_DIR}/backup/program/make-settings.py ${VEXO_DIST}/VexoBRV
  DEPENDS ${CMAKE_SOURCE_DIR}/backup/program/make-settings.py)

add_custom_target(dist ALL DEPENDS ${dist_files} ${pictures} ${settings})
