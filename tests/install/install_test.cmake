# cmake -DBUILD=<build tree> -DSOURCE=<source tree> -DWORK=<scratch folder>
#       [-DTOOLCHAIN=<file> -DWINE=<wine>] -P install_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})

# The Windows install is laid out as its SDK archive, with examples/ at the top.
if(TOOLCHAIN)
  set(examples examples)
else()
  set(examples share/kormw32/examples)
endif()
# The headers a client of the shipped engine includes, and on Windows the
# import libraries for mingw and MSVC.
set(installed include/kormw32.h include/kormw32_reports.h include/kormw32_engine.h
    ${examples}/CMakeLists.txt ${examples}/scan_folder.c)
if(TOOLCHAIN)
  list(APPEND installed lib/libkormw32.dll.a lib/kormw32.def README.txt)
  if(MSVC_LIB)
    list(APPEND installed lib/kormw32.lib)
  endif()
else()
  # The library under its SONAME with the link for the linker, and the manual page.
  list(APPEND installed lib/libkormw32.so.2 lib/libkormw32.so share/man/man1/kormscan.1.gz)
endif()
foreach(file IN LISTS installed)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the install lacks ${file}")
  endif()
endforeach()

# The example is built from the install alone, as its user would.
set(example ${prefix}/${examples})
set(configure -S ${example} -B ${WORK}/example -DCMAKE_PREFIX_PATH=${prefix})
if(TOOLCHAIN)
  # A cross build searches its own root only: name the package's folder.
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -Dkormw32_DIR=${prefix}/lib/cmake/kormw32)
endif()
run(${CMAKE_COMMAND} ${configure})
run(${CMAKE_COMMAND} --build ${WORK}/example)

# The windowed example: built against the prefix's import library, and
# installed with its sources and as a program beside the DLLs. Its tests
# under a display run it from the build tree.
if(TOOLCHAIN)
  foreach(file ${WORK}/example/scan_window/scan_window.exe ${prefix}/bin/scan_window.exe
               ${example}/scan_window/CMakeLists.txt)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "the windowed example: no ${file}")
    endif()
  endforeach()
endif()

write_eicar_tree(${WORK}/tree)

if(WINE)
  string(REPLACE "/" "\\" tree "Z:${WORK}/tree")
  set(wine_path "Z:${prefix}/bin")
  run_wine(${WORK}/example/scan_folder.exe ${tree})
else()
  execute_process(COMMAND ${WORK}/example/scan_folder ${WORK}/tree
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE err)
endif()
expect_example("${status}" "${output}" example)

# The host's pkg-config file is enough to build a client too.
if(NOT WINE)
  find_program(pkgconfig pkg-config)
  find_program(cc cc)
  if(pkgconfig AND cc)
    set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
    run(${pkgconfig} --cflags --libs kormw32)
    string(STRIP "${output}" flags)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    run(${cc} ${example}/scan_folder.c ${flags} -Wl,-rpath,${prefix}/lib -o ${WORK}/scan_folder_pc)
    execute_process(COMMAND ${WORK}/scan_folder_pc ${WORK}/tree RESULT_VARIABLE status OUTPUT_VARIABLE output)
    if(NOT output MATCHES "verdict 6")
      message(FATAL_ERROR "pkg-config build: exit ${status}\n${output}")
    endif()
  endif()
endif()
