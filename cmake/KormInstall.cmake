# What an application developer gets: the header, the library and its
# import library or module definition, the demo engine and kormscan, a CMake
# package (find_package(kormw32), target kormw32::kormw32) and, on the host,
# a pkg-config file. Two components: Runtime (what a user of kormscan or of
# a client needs) and Development (what building a client needs).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(FILES include/kormw32.h include/kormw32_engine.h include/kormw32_reports.h include/kormw32_paths.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
install(TARGETS kormw32 EXPORT kormw32Targets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
                NAMELINK_COMPONENT Development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS kormscan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
if(WIN32)
  install(TARGETS scan_window RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()

if(WIN32)
  # The engine is found beside the program or on the search path, like any DLL.
  install(TARGETS korm_demo_engine RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
                                   LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  # The module definition, and the MSVC import library made from it.
  install(FILES exports/kormw32.def DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
  if(KORM_MSVC_IMPORT_LIB)
    install(FILES ${KORM_MSVC_IMPORT_LIB} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
  endif()
  # A Windows developer unpacks the archive and looks at its top first.
  configure_file(packaging/windows/README.txt ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION . COMPONENT Development)
  set(KORM_EXAMPLES_DIR examples)
else()
  # The library finds the engine beside itself (its run path is its own folder).
  install(TARGETS korm_demo_engine LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime)
  set_target_properties(kormw32 PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_RPATH "$ORIGIN")
  set_target_properties(kormscan PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  # Relocatable: the prefix is found from where the file is.
  file(RELATIVE_PATH KORM_PC_UP /x/${CMAKE_INSTALL_LIBDIR}/pkgconfig /x)
  configure_file(cmake/kormw32.pc.in ${CMAKE_BINARY_DIR}/kormw32.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/kormw32.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT Development)
  # The manual page, compressed the way man and the Debian tools expect.
  find_program(KORM_GZIP gzip REQUIRED)
  set(korm_man_gz ${CMAKE_BINARY_DIR}/kormscan.1.gz)
  add_custom_command(OUTPUT ${korm_man_gz}
    COMMAND ${KORM_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/client/kormscan.1 > ${korm_man_gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/client/kormscan.1)
  add_custom_target(korm_man_page ALL DEPENDS ${korm_man_gz})
  install(FILES ${korm_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
  set(KORM_EXAMPLES_DIR ${CMAKE_INSTALL_DATADIR}/kormw32/examples)
endif()

# The example client with a CMakeLists.txt that builds it against this prefix.
install(FILES examples/CMakeLists.txt examples/scan_folder.c DESTINATION ${KORM_EXAMPLES_DIR}
        COMPONENT Development)
# The windowed example's sources, beside the other examples.
install(DIRECTORY examples/scan_window DESTINATION ${KORM_EXAMPLES_DIR} COMPONENT Development)

install(EXPORT kormw32Targets NAMESPACE kormw32:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kormw32
        COMPONENT Development)
configure_package_config_file(cmake/kormw32Config.cmake.in ${CMAKE_BINARY_DIR}/kormw32Config.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kormw32)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kormw32ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kormw32Config.cmake ${CMAKE_BINARY_DIR}/kormw32ConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kormw32 COMPONENT Development)
