# cmake -DLIBRARY=<kormw32.lib> -DDEFINITION=<kormw32.def> -DREADOBJ=<llvm-readobj> -P msvc_import_lib_test.cmake
# Every export of the definition is a member of the import library for
# KORMW32.DLL whose symbols carry the stdcall decoration and whose name
# bound at load time is the plain one, and there is no other member.
execute_process(COMMAND ${READOBJ} ${LIBRARY} RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READOBJ} ${LIBRARY}: exit ${status}\n${err}")
endif()

file(STRINGS ${DEFINITION} exports REGEX "^[ \t]+[A-Za-z_]")
list(LENGTH exports count)
# One member per export: its DLL, its kind, its name type, its two symbols.
string(REGEX MATCHALL "File: KORMW32\\.DLL\nFormat: COFF-import-file\nType: code\nName type: undecorate\n"
       members "${listing}")
list(LENGTH members found)
if(NOT found EQUAL count)
  message(FATAL_ERROR "${found} members bound by plain name to KORMW32.DLL, ${count} exports\n${listing}")
endif()
foreach(line IN LISTS exports)
  string(STRIP "${line}" name)
  string(FIND "${listing}" "Symbol: __imp__${name}\nSymbol: _${name}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no member for ${name}\n${listing}")
  endif()
endforeach()
