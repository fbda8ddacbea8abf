# harvella_install_program(TARGET): TARGET's executable installed into the
# bin directory stripped (component "server"), whether or not the install was
# asked for with --strip, and its debug info kept apart (component "debug",
# under lib/debug, see cmake/install_debug_info.cmake). The Debian package
# (cpack -G DEB) makes one package of each component: harvella and
# harvella-dbg.
find_program(HARVELLA_DWP NAMES dwp
  DOC "binutils' dwp: packs split debug info (.dwo) into one .dwp for the installed debug info")

function(harvella_install_program target)
  # The stripping code that install(TARGETS) writes runs when this is set.
  install(CODE "set(CMAKE_INSTALL_DO_STRIP 1)" COMPONENT server)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)

  if(HARVELLA_SPLIT_DWARF)
    set(split "$<IF:$<CONFIG:Debug,RelWithDebInfo>,1,0>")
  else()
    set(split 0)
  endif()
  install(CODE "
    set(BIN \"$<TARGET_FILE:${target}>\")
    set(NAME \"$<TARGET_FILE_NAME:${target}>\")
    set(WORK \"${CMAKE_BINARY_DIR}/debuginfo/${target}\")
    set(BUILD_DIR \"${CMAKE_BINARY_DIR}\")
    set(PREFIX_DEST \"\${CMAKE_INSTALL_PREFIX}/lib/debug\")
    set(OBJCOPY \"${CMAKE_OBJCOPY}\")
    set(READELF \"${CMAKE_READELF}\")
    set(DWP \"${HARVELLA_DWP}\")
    set(SPLIT ${split})
    include(\"${CMAKE_SOURCE_DIR}/cmake/install_debug_info.cmake\")
  " COMPONENT debug)
endfunction()
