# cmake -DBUILD=<win32 build tree> -DWORK=<scratch folder> -DCPACK=<cpack> -DCC=<mingw C compiler>
#       -DWINE=<wine> [-DMSVC_LIB=ON] -P zip_test.cmake
# Makes the Windows SDK archive, unpacks it, builds a client against its
# mingw import library as its README says and runs it, and the archive's
# kormscan.exe, under Wine on the archive's own DLLs.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${WORK})
run(${CPACK} -G ZIP --config ${BUILD}/CPackConfig.cmake -B ${WORK}/packages)
file(GLOB archive ${WORK}/packages/kormw32-*-win32.zip)
if(NOT archive)
  message(FATAL_ERROR "cpack made no archive in ${WORK}/packages")
endif()
file(MAKE_DIRECTORY ${WORK}/unpacked)
run(${CMAKE_COMMAND} -E chdir ${WORK}/unpacked ${CMAKE_COMMAND} -E tar xf ${archive})
file(GLOB sdk ${WORK}/unpacked/kormw32-*-win32)
if(NOT sdk)
  message(FATAL_ERROR "the archive has no top folder kormw32-VERSION-win32")
endif()

set(contents README.txt bin/KORMW32.DLL bin/KORMW32X.DLL bin/kormscan.exe include/kormw32.h
    include/kormw32_reports.h include/kormw32_engine.h lib/libkormw32.dll.a lib/kormw32.def
    lib/cmake/kormw32/kormw32Config.cmake examples/scan_folder.c examples/CMakeLists.txt)
if(MSVC_LIB)
  list(APPEND contents lib/kormw32.lib)
endif()
foreach(file IN LISTS contents)
  if(NOT EXISTS ${sdk}/${file})
    message(FATAL_ERROR "the archive lacks ${file}")
  endif()
endforeach()
# Windows line ends (file(READ) drops the CR of text: look at the bytes).
file(READ ${sdk}/README.txt readme)
file(READ ${sdk}/README.txt bytes HEX)
string(FIND "${bytes}" "0d0a" crlf)
if(crlf EQUAL -1 OR NOT readme MATCHES "-lkormw32" OR NOT readme MATCHES "kormw32\\.lib")
  message(FATAL_ERROR "README.txt is not the Windows developers' one:\n${readme}")
endif()

# The mingw command line of the README.
run(${CC} -I ${sdk}/include ${sdk}/examples/scan_folder.c -L ${sdk}/lib -lkormw32
    -o ${WORK}/scan_folder.exe)

write_eicar_tree(${WORK}/tree)
string(REPLACE "/" "\\" tree "Z:${WORK}/tree")
string(REPLACE "/" "\\" wine_path "Z:${sdk}/bin")
run_wine(${WORK}/scan_folder.exe ${tree})
expect_example("${status}" "${output}" "client built against the archive")
run_wine(${sdk}/bin/kormscan.exe -r ${tree})
expect_finding("${status}" "${output}" "kormscan.exe of the archive")
