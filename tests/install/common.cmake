# What the install and package tests share: a command that must succeed
# and the tree they scan.

# The machine's own settings file and ClamAV database stay out of these
# tests: the engines they run look where these name nothing.
set(ENV{KORMW32X_SETTINGS} "")
set(ENV{KORMW32X_INSTALLED_DATABASE} "")

# run(COMMAND...): fails the test with the command's output unless it exits
# 0; its standard output is left in ${output}.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}\nexit ${status}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# A tree with one clean file and the EICAR test file in a subfolder, the
# test string written in two halves so that no file here holds it whole.
function(write_eicar_tree folder)
  file(MAKE_DIRECTORY ${folder}/sub)
  file(WRITE ${folder}/clean.exe "MZ clean")
  file(WRITE ${folder}/sub/eicar.com "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-")
  file(APPEND ${folder}/sub/eicar.com "STANDARD-ANTIVIRUS-TEST-FILE!$H+H*")
endfunction()

# expect_finding(STATUS OUTPUT WHAT): kormscan's report of the tree above.
function(expect_finding status output what)
  if(NOT status EQUAL 1 OR NOT output MATCHES "eicar\\.com\tkind 1\tinfected\tEICAR")
    message(FATAL_ERROR "${what}: exit ${status}\n${output}")
  endif()
endfunction()

# expect_example(STATUS OUTPUT WHAT): scan_folder's report of the tree above.
function(expect_example status output what)
  if(NOT status EQUAL 1 OR NOT output MATCHES "eicar\\.com\tkind 1\tresult 6" OR NOT output MATCHES "verdict 6")
    message(FATAL_ERROR "${what}: exit ${status}\n${output}")
  endif()
endfunction()

# run_wine(PROGRAM ARG...): runs a Windows program with the SDK's bin/
# (${wine_path}) on its search path; leaves ${status} and ${output}.
macro(run_wine)
  set(ENV{WINEPATH} "${wine_path}")
  set(ENV{WINEDEBUG} "-all")
  execute_process(COMMAND ${WINE} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE err)
endmacro()
