# The installable folder, build/out/dist: the four programs with the monitor's
# chip maps beside them, the window's pictures in Pic\, in VexoBRV\ the
# settings files that go below the common application-data folder, and the
# install steps. Built with everything else, so that the tests can start the
# programs from it.
find_program(VEXO_PYTHON python3 REQUIRED)
set(VEXO_DIST ${CMAKE_BINARY_DIR}/dist)
set(dist_files)

# The programs in the folder are optimised builds without debug information,
# made by a build of their own in build/out/release (the tests keep this
# build's type). It also makes the optimised simulated builds that
# scripts/bench measures.
include(ExternalProject)
set(VEXO_RELEASE ${CMAKE_BINARY_DIR}/release)
set(release_programs backup/Vazarur monitor/Tamberlo tools/Zided tools/Kelmont
  sim/programs/VazarurSim sim/programs/TamberloSim sim/programs/SimControl
  sim/programs/BenchProbe)
set(release_files)
set(release_targets)
foreach(program ${release_programs})
  list(APPEND release_files ${VEXO_RELEASE}/${program}.exe)
  get_filename_component(name ${program} NAME)
  list(APPEND release_targets ${name})
endforeach()
ExternalProject_Add(vexo_release
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${VEXO_RELEASE}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
             -DVEXO_PROGRAMS_ONLY=ON
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${VEXO_RELEASE} --target ${release_targets}
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${release_files}
  INSTALL_COMMAND "")

foreach(program backup/Vazarur monitor/Tamberlo tools/Zided tools/Kelmont)
  get_filename_component(name ${program} NAME)
  add_custom_command(OUTPUT ${VEXO_DIST}/${name}.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${VEXO_RELEASE}/${program}.exe ${VEXO_DIST}/${name}.exe
    DEPENDS ${VEXO_RELEASE}/${program}.exe)
  list(APPEND dist_files ${VEXO_DIST}/${name}.exe)
endforeach()

# The install steps, with Windows line ends so that Notepad shows them.
configure_file(${CMAKE_SOURCE_DIR}/docs/INSTALL.txt ${VEXO_DIST}/INSTALL.txt @ONLY
  NEWLINE_STYLE CRLF)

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
