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
