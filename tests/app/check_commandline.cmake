# korvex --help and --version answer without a window or a display; an unknown option fails.
# Run with -DKORVEX=<path> -DVERSION=<x.y>.
set(ENV{QT_QPA_PLATFORM} "")
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})

execute_process(COMMAND ${KORVEX} --version RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err TIMEOUT 20)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "korvex ${VERSION}\n")
  message(FATAL_ERROR "--version: exit ${rc}, output '${out}', errors '${err}'")
endif()

execute_process(COMMAND ${KORVEX} --help RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err TIMEOUT 20)
if(NOT rc EQUAL 0 OR NOT out MATCHES "Usage: .*korvex" OR NOT out MATCHES "--version"
   OR NOT out MATCHES "Trevane")
  message(FATAL_ERROR "--help: exit ${rc}, output '${out}', errors '${err}'")
endif()

execute_process(COMMAND ${KORVEX} --no-such-option RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err TIMEOUT 20)
if(rc EQUAL 0 OR NOT err MATCHES "no-such-option")
  message(FATAL_ERROR "unknown option: exit ${rc}, errors '${err}'")
endif()
