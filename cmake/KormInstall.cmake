# What an application developer gets: the header, the library and its
# import library or module definition, the demo engine and kormscan, a CMake
# package (find_package(kormw32), target kormw32::kormw32) and, on the host,
# a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(FILES include/kormw32.h include/kormw32_engine.h include/kormw32_reports.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS kormw32 EXPORT kormw32Targets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS kormscan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
  install(TARGETS scan_window RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(WIN32)
  # The engine is found beside the program or on the search path, like any DLL.
  install(TARGETS korm_demo_engine RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
                                   LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The module definition, and the MSVC import library made from it.
  install(FILES exports/kormw32.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(KORM_MSVC_IMPORT_LIB)
    install(FILES ${KORM_MSVC_IMPORT_LIB} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
else()
  # The library finds the engine beside itself (its run path is its own folder).
  install(TARGETS korm_demo_engine LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set_target_properties(kormw32 PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_RPATH "$ORIGIN")
  set_target_properties(kormscan PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  # Relocatable: the prefix is found from where the file is.
  file(RELATIVE_PATH KORM_PC_UP /x/${CMAKE_INSTALL_LIBDIR}/pkgconfig /x)
  configure_file(cmake/kormw32.pc.in ${CMAKE_BINARY_DIR}/kormw32.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/kormw32.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

# The example client with a CMakeLists.txt that builds it against this prefix.
install(FILES examples/CMakeLists.txt examples/scan_folder.c DESTINATION ${CMAKE_INSTALL_DATADIR}/kormw32/examples)
# The windowed example's sources, beside the other examples.
install(DIRECTORY examples/scan_window DESTINATION ${CMAKE_INSTALL_DATADIR}/kormw32/examples)

install(EXPORT kormw32Targets NAMESPACE kormw32:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kormw32)
configure_package_config_file(cmake/kormw32Config.cmake.in ${CMAKE_BINARY_DIR}/kormw32Config.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kormw32)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kormw32ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kormw32Config.cmake ${CMAKE_BINARY_DIR}/kormw32ConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kormw32)
