# When cross building, Qt's code generators must be programs of the build
# machine. Debian's armhf Qt packages already name the host's /usr/lib/qt5/bin
# tools (qtbase5-dev-tools is Multi-Arch: foreign), but another Qt for ARM
# names its own ARM binaries, which cannot run here. Each tool target is run
# once; one that does not run is pointed at the build machine's copy.
function(qw_use_host_qt_tools)
  if(NOT CMAKE_CROSSCOMPILING)
    return()
  endif()
  foreach(tool ${ARGN})
    if(NOT TARGET Qt5::${tool})
      continue()
    endif()
    get_target_property(location Qt5::${tool} IMPORTED_LOCATION)
    # Linguist's tools take one dash, the QCommandLineParser ones two.
    set(flag --version)
    if(tool MATCHES "^l")
      set(flag -version)
    endif()
    execute_process(COMMAND ${location} ${flag} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(rc EQUAL 0)
      continue()
    endif()
    find_program(QW_HOST_${tool} ${tool} PATHS /usr/lib/qt5/bin /usr/bin
      NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT QW_HOST_${tool})
      message(FATAL_ERROR "Qt5::${tool} (${location}) does not run on this machine and no "
        "host ${tool} was found: install the build machine's Qt tools (qtbase5-dev-tools, "
        "qttools5-dev-tools)")
    endif()
    message(STATUS "Qt5::${tool}: ${location} does not run here, using ${QW_HOST_${tool}}")
    set_target_properties(Qt5::${tool} PROPERTIES IMPORTED_LOCATION ${QW_HOST_${tool}})
  endforeach()
endfunction()
