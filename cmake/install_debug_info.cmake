# Run by the install step (cmake/debug_info.cmake), not at configure time:
# installs the debug info of the built binary BIN under PREFIX_DEST
# (<prefix>/lib/debug) where gdb looks for it by build ID:
#   .build-id/NN/REST.debug   objcopy --only-keep-debug of BIN
#   .build-id/NN/NAME.dwp     with split debug info: BIN's .dwo files in one
#                             package (gdb looks for NAME.dwp beside the .debug)
# Inputs: BIN NAME WORK BUILD_DIR PREFIX_DEST OBJCOPY READELF DWP SPLIT.
execute_process(COMMAND "${READELF}" -n -S -W "${BIN}"
  OUTPUT_VARIABLE _info RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "debug info: cannot read ${BIN}")
endif()
if(NOT _info MATCHES "\\.debug_info")
  message(STATUS "debug info: ${NAME} carries none (no debug build), nothing to install")
  return()
endif()
if(NOT _info MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "debug info: ${BIN} has no build ID")
endif()
set(_dir "${CMAKE_MATCH_1}")
set(_debug "${WORK}/${CMAKE_MATCH_2}.debug")
set(_files "${_debug}")

# Made again when the binary or this script is newer than what WORK holds.
file(MAKE_DIRECTORY "${WORK}")
if(NOT EXISTS "${_debug}" OR "${BIN}" IS_NEWER_THAN "${_debug}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${_debug}")
  file(GLOB _old "${WORK}/*")
  if(_old)
    file(REMOVE ${_old})
  endif()
  execute_process(COMMAND "${OBJCOPY}" --only-keep-debug --compress-debug-sections=zlib
                          "${BIN}" "${_debug}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "debug info: objcopy --only-keep-debug ${BIN} failed")
  endif()
endif()
if(SPLIT)
  if(NOT DWP)
    message(FATAL_ERROR "debug info: ${NAME} has split debug info but no dwp tool was found (binutils)")
  endif()
  set(_dwp "${WORK}/${NAME}.dwp")
  if(NOT EXISTS "${_dwp}" OR "${_debug}" IS_NEWER_THAN "${_dwp}")
    # dwp opens the .dwo files by their names relative to the build directory.
    execute_process(COMMAND "${DWP}" -e "${BIN}" -o "${_dwp}" WORKING_DIRECTORY "${BUILD_DIR}"
                    RESULT_VARIABLE _rc)
    if(_rc EQUAL 0)
      # gdb reads compressed sections: the server's 190 MB become 75 MB.
      execute_process(COMMAND "${OBJCOPY}" --compress-debug-sections=zlib "${_dwp}"
                      RESULT_VARIABLE _rc)
    endif()
    if(NOT _rc EQUAL 0)
      file(REMOVE "${_dwp}")
      message(FATAL_ERROR "debug info: packing the .dwo files of ${BIN} failed")
    endif()
  endif()
  list(APPEND _files "${_dwp}")
endif()
file(INSTALL DESTINATION "${PREFIX_DEST}/.build-id/${_dir}" TYPE FILE FILES ${_files})
