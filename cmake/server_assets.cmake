# The front-end built into the server: every file of web/public and of the
# pinned packages, Brotli-compressed once at build time by the desktop
# program's packing tool (shell/pack_frontend.cpp) and compiled into
# harvella_core. The server finds them as "/<mount>/<path>" through
# `harvella::shell::serverAssets()`.
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

# The packaged-file lookup and decoder, shared by the server and the packing tool.
add_library(harvella_packaged_files STATIC ${CMAKE_SOURCE_DIR}/shell/packaged_frontend.cpp)
target_include_directories(harvella_packaged_files PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(harvella_packaged_files PUBLIC PkgConfig::BROTLI)

add_executable(harvella_asset_pack ${CMAKE_SOURCE_DIR}/shell/pack_frontend.cpp)
target_link_libraries(harvella_asset_pack PRIVATE harvella_packaged_files)

set(_web "${CMAKE_SOURCE_DIR}/web")
set(HARVELLA_SERVER_ASSET_DIRS
  "/public=${_web}/public"
  "/bootstrap=${_web}/node_modules/bootstrap/dist"
  "/htmx=${_web}/node_modules/htmx.org/dist"
  "/icons=${_web}/node_modules/bootstrap-icons/font")

# One line per file: the path it is served at, a tab, the file. Rewritten only
# when the set changes, so adding or removing a file repacks.
set(_lines "")
set(_files "")
foreach(entry IN LISTS HARVELLA_SERVER_ASSET_DIRS)
  string(REGEX MATCH "^(/[^=]*)=(.+)$" _ "${entry}")
  set(_prefix "${CMAKE_MATCH_1}")
  set(_dir "${CMAKE_MATCH_2}")
  if(NOT IS_DIRECTORY "${_dir}")
    message(WARNING "server assets: ${_dir} is missing (run scripts/setup.sh); the server will lack it")
    continue()
  endif()
  file(GLOB_RECURSE _found CONFIGURE_DEPENDS LIST_DIRECTORIES false "${_dir}/*")
  list(SORT _found)
  foreach(f IN LISTS _found)
    file(RELATIVE_PATH rel "${_dir}" "${f}")
    if(rel MATCHES "(^|/)\\.")
      continue()
    endif()
    string(APPEND _lines "${_prefix}/${rel}\t${f}\n")
    list(APPEND _files "${f}")
  endforeach()
endforeach()
set(_list "${CMAKE_BINARY_DIR}/generated/server_assets.files")
file(WRITE "${_list}.new" "${_lines}")
file(COPY_FILE "${_list}.new" "${_list}" ONLY_IF_DIFFERENT)

set(SERVER_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/server_assets_data.cpp)
add_custom_command(OUTPUT ${SERVER_ASSETS_CPP}
  COMMAND harvella_asset_pack "${_list}" "${SERVER_ASSETS_CPP}" serverAssets
  DEPENDS harvella_asset_pack "${_list}" ${_files}
  COMMENT "Packing the server's front-end files (Brotli)"
  VERBATIM)
