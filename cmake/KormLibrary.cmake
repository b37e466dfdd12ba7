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
  # libkormw32.so.2: the major version changes only when a client must be
  # rebuilt (2: the host's path fields hold 8192 bytes).
  set(korm_host_major 2)
  set_target_properties(kormw32 PROPERTIES
    VERSION ${korm_host_major}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH} SOVERSION ${korm_host_major})
  target_link_libraries(korm_static PUBLIC ${CMAKE_DL_LIBS})
endif()

if(WIN32)
  # What the static C++ and thread runtime of a module takes goes back at
  # each unload (platform/win32/runtime_entry.cpp): the module's entry point
  # is the C runtime's, followed by that release. The library has these
  # sources from platform/win32; the engine module lists them.
  set(KORM_RUNTIME_SOURCES ${PROJECT_SOURCE_DIR}/platform/win32/runtime_entry.cpp
      ${PROJECT_SOURCE_DIR}/platform/win32/runtime_heap.cpp ${PROJECT_SOURCE_DIR}/platform/win32/runtime_slots.cpp)
  function(korm_module_runtime target)
    target_link_options(${target} PRIVATE -Wl,--entry,_KormModuleEntry@12)
  endfunction()

  # Win32: the exports lose their @n at --kill-at, so GetProcAddress finds
  # them by their plain names. The linker's own import library would lose
  # them too; the one made from the same definition keeps the @n, so a
  # client's prototype of the wrong size fails its link.
  function(korm_windows_dll target)
    target_sources(${target} PRIVATE ${KORM_DEF_FILE})
    target_link_options(${target} PRIVATE -Wl,--kill-at)
    korm_module_runtime(${target})
    set_target_properties(${target} PROPERTIES
      PREFIX ""
      OUTPUT_NAME KORMW32
      SUFFIX .DLL
      ARCHIVE_OUTPUT_NAME kormw32
      IMPORT_PREFIX lib
      IMPORT_SUFFIX .dll.a)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_DLLTOOL} --def ${KORM_DEF_FILE} --dllname KORMW32.DLL --kill-at
              --output-lib $<TARGET_LINKER_FILE:${target}>
      VERBATIM)
  endfunction()
  korm_windows_dll(kormw32)

  # An import library for MSVC from the same definition, by LLVM's dlltool:
  # the symbols keep their @n (_KORM_ScanPath@8) and --kill-at makes the
  # names bound at load time the DLL's plain ones.
  find_program(KORM_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)
  if(KORM_LLVM_DLLTOOL)
    set(KORM_MSVC_IMPORT_LIB ${CMAKE_BINARY_DIR}/lib/kormw32.lib)
    add_custom_command(TARGET kormw32 POST_BUILD
      COMMAND ${KORM_LLVM_DLLTOOL} -m i386 -d ${KORM_DEF_FILE} -l ${KORM_MSVC_IMPORT_LIB} --kill-at
      BYPRODUCTS ${KORM_MSVC_IMPORT_LIB}
      VERBATIM)
  endif()

  # The system thunk variant: the same sources with kernel32's Universal
  # Thunk in place of ours, for a genuine 16-bit engine, and what Windows 9x
  # lacks resolved at run time (platform/win32/CMakeLists.txt).
  get_target_property(korm_ut16_sources korm_objects SOURCES)
  list(REMOVE_ITEM korm_ut16_sources ${KORM_OWN_THUNK_SOURCES} ${KORM_SYSTEM_THUNK_SOURCES})
  add_library(korm_objects_ut16 OBJECT ${korm_ut16_sources} ${KORM_SYSTEM_THUNK_SOURCES})
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    set_property(TARGET korm_objects_ut16 PROPERTY ${property}
                 $<TARGET_PROPERTY:korm_objects,${property}>)
  endforeach()
  add_library(kormw32_ut16 SHARED $<TARGET_OBJECTS:korm_objects_ut16>)
  korm_windows_dll(kormw32_ut16)
  set_target_properties(kormw32_ut16 PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin-ut16
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib-ut16)
endif()
