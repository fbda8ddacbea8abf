# Linker and debug-info settings that keep the development build fast and its
# binaries small. Included before any target is declared, so they hold for
# every target here and under shell/.
include(CheckLinkerFlag)

# ld.lld (Debian package lld, scripts/setup.sh) links the server in a fraction
# of GNU ld's time; without it the compiler's default linker is used.
option(HARVELLA_USE_LLD "Link with ld.lld when the compiler can use it" ON)
set(HARVELLA_LINKER default)
if(HARVELLA_USE_LLD)
  check_linker_flag(CXX "-fuse-ld=lld" HARVELLA_HAVE_LLD)
  if(HARVELLA_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
    set(HARVELLA_LINKER lld)
  endif()
endif()

# Split debug info for the builds that carry it (RelWithDebInfo is what
# scripts/test.sh builds): each object's DWARF goes to a .dwo file beside it,
# and the binaries keep only a skeleton and the line tables, so the five
# large binaries no longer each carry a copy of the core library's debug
# info, and the linker no longer copies it. gdb reads the .dwo files of the
# build tree; an installed binary's debug info is packed into one .dwp
# (cmake/debug_info.cmake). DWARF 4: binutils' dwp, the packer every build
# machine has, crashes on GCC 12's DWARF 5 split units. With lld the binaries
# also get a .gdb_index (built from the GNU pubnames), so gdb starts without
# opening every .dwo.
option(HARVELLA_SPLIT_DWARF "Split debug info into .dwo files (Debug, RelWithDebInfo)" ON)
set(_with_debug_info "$<CONFIG:Debug,RelWithDebInfo>")
if(HARVELLA_SPLIT_DWARF)
  add_compile_options("$<${_with_debug_info}:-gsplit-dwarf;-gdwarf-4>")
  if(HARVELLA_LINKER STREQUAL "lld")
    # gdb on the server: 1 s and 0.2 GB with the index, 20 s and 1.9 GB without.
    add_compile_options("$<${_with_debug_info}:-ggnu-pubnames>")
    add_link_options("$<${_with_debug_info}:-Wl,--gdb-index>")
  endif()
endif()
# What debug info stays in the binaries (line tables, address and range lists)
# compressed: the server 90 -> 44 MB, for a tenth of a second of linking.
add_link_options("$<${_with_debug_info}:-Wl,--compress-debug-sections=zlib>")
message(STATUS "harvella: linker ${HARVELLA_LINKER}, split debug info ${HARVELLA_SPLIT_DWARF}")
