# cmake -DBUILD=<host build tree> -DWORK=<scratch folder> -DCPACK=<cpack> [-DLINTIAN=<lintian>]
#       [-DMAN=<man>] -P deb_test.cmake
# Makes the Debian packages, unpacks them into a scratch root and runs the
# kormscan found there, on the library and engine found there.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${WORK})
run(${CPACK} -G DEB --config ${BUILD}/CPackConfig.cmake -B ${WORK}/packages)
file(GLOB runtime ${WORK}/packages/kormw32_*.deb)
file(GLOB dev ${WORK}/packages/kormw32-dev_*.deb)
if(NOT runtime OR NOT dev)
  message(FATAL_ERROR "cpack made no runtime and -dev package in ${WORK}/packages")
endif()

# The dependencies come from what the binaries link, and the -dev package
# asks for the runtime package of its own version.
run(dpkg-deb --field ${runtime} Version Depends)
string(REGEX MATCH "Version: ([^\n]*)" version_line "${output}")
set(version ${CMAKE_MATCH_1})
if(NOT output MATCHES "Depends: [^\n]*libc6 \\(>= [0-9]" OR NOT output MATCHES "libstdc\\+\\+6")
  message(FATAL_ERROR "runtime package dependencies:\n${output}")
endif()
run(dpkg-deb --info ${dev})
if(NOT output MATCHES "Depends: kormw32 \\(= ${version}\\)")
  message(FATAL_ERROR "-dev package dependencies (version ${version}):\n${output}")
endif()
run(dpkg-deb --info ${runtime})
if(NOT output MATCHES "triggers" OR NOT output MATCHES "shlibs")
  message(FATAL_ERROR "the runtime package lacks its ldconfig trigger or shlibs file:\n${output}")
endif()

# The library under its SONAME in the runtime package, its link for the
# linker in the -dev package.
set(root ${WORK}/root)
run(dpkg-deb -x ${runtime} ${root})
run(dpkg-deb -c ${dev})
if(NOT output MATCHES "/libkormw32\\.so -> libkormw32\\.so\\.2\n" OR EXISTS ${root}/usr/lib/libkormw32.so)
  message(FATAL_ERROR "the link libkormw32.so belongs to the -dev package only:\n${output}")
endif()
file(GLOB soname_link ${root}/usr/lib/libkormw32.so.2)
if(NOT soname_link)
  message(FATAL_ERROR "the runtime package lacks libkormw32.so.2")
endif()

# kormscan from the scratch root: its run path finds the library beside it
# there, and the library its engine.
write_eicar_tree(${WORK}/tree)
execute_process(COMMAND ${root}/usr/bin/kormscan -r ${WORK}/tree
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE err)
expect_finding("${status}" "${output}" "kormscan of the package")
run(${root}/usr/bin/kormscan --version)
if(NOT output MATCHES "^kormscan [0-9.]+\nengine: ")
  message(FATAL_ERROR "kormscan --version of the package:\n${output}")
endif()

# The settings file is a conffile whose every setting is commented out: the
# engine reads it and keeps its default.
execute_process(COMMAND dpkg-deb --ctrl-tarfile ${runtime} COMMAND tar -xO ./conffiles
                OUTPUT_VARIABLE conffiles RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT conffiles STREQUAL "/etc/kormw32/kormw32x.ini\n")
  message(FATAL_ERROR "the runtime package's conffiles: ${conffiles}")
endif()
set(ENV{KORMW32X_SETTINGS} ${root}/etc/kormw32/kormw32x.ini)
run(${root}/usr/bin/kormscan -V)
set(ENV{KORMW32X_SETTINGS} "")
if(NOT output MATCHES "\nengine: demo, 1 test signature: not a virus scan\n.*settings file: ${root}/etc/kormw32/kormw32x.ini\n")
  message(FATAL_ERROR "kormscan -V with the package's settings file:\n${output}")
endif()

# The manual page that the package installs renders.
if(MAN)
  set(page ${root}/usr/share/man/man1/kormscan.1.gz)
  set(ENV{MANWIDTH} 80)
  execute_process(COMMAND ${MAN} --warnings -l ${page}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT output MATCHES "kormscan")
    message(FATAL_ERROR "man -l ${page}: exit ${status}\n${err}")
  endif()
endif()

# Every error and warning that remains is explained in an override.
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${runtime} ${dev}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR output MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "lintian: exit ${status}\n${output}\n${err}")
  endif()
endif()
