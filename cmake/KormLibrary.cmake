# How the shared library is linked on each build. The module definition is
# the single list of exports for both.
set(KORM_DEF_FILE ${PROJECT_SOURCE_DIR}/exports/kormw32.def)

if(NOT WIN32)
  # Host: export exactly the names of the module definition, plus the host
  # entry point and window functions that stand in for the loader and user32.
  file(STRINGS ${KORM_DEF_FILE} korm_def_lines REGEX "^[ \t]+[A-Za-z_]")
  set(korm_symbols "")
  foreach(line IN LISTS korm_def_lines)
    string(REGEX REPLACE "^[ \t]+([A-Za-z_0-9]+).*" "\\1" name "${line}")
    string(APPEND korm_symbols "    ${name};\n")
  endforeach()
  foreach(name KORM_HostEntry KORM_HostCreateWindow KORM_HostDestroyWindow
               KORM_HostRegisterWindowMessage KORM_HostSendMessage)
    string(APPEND korm_symbols "    ${name};\n")
  endforeach()
  set(korm_version_script ${CMAKE_BINARY_DIR}/kormw32.map)
  file(WRITE ${korm_version_script} "{\n  global:\n${korm_symbols}  local: *;\n};\n")
  target_link_options(kormw32 PRIVATE -Wl,--version-script=${korm_version_script})
  set_target_properties(kormw32 PROPERTIES LINK_DEPENDS ${korm_version_script})
  target_link_libraries(kormw32 PRIVATE ${CMAKE_DL_LIBS})
  target_link_libraries(korm_static PUBLIC ${CMAKE_DL_LIBS})
endif()

if(WIN32)
  # Win32: the exports lose their @n at --kill-at, so GetProcAddress finds
  # them by their plain names. The linker's own import library would lose
  # them too; the one made from the same definition keeps the @n, so a
  # client's prototype of the wrong size fails its link.
  target_sources(kormw32 PRIVATE ${KORM_DEF_FILE})
  target_link_options(kormw32 PRIVATE -Wl,--kill-at)
  set_target_properties(kormw32 PROPERTIES
    PREFIX ""
    OUTPUT_NAME KORMW32
    SUFFIX .DLL
    ARCHIVE_OUTPUT_NAME kormw32
    IMPORT_PREFIX lib
    IMPORT_SUFFIX .dll.a)
  add_custom_command(TARGET kormw32 POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --def ${KORM_DEF_FILE} --dllname KORMW32.DLL --kill-at
            --output-lib $<TARGET_LINKER_FILE:kormw32>
    VERBATIM)
endif()
