# cmake -DPAGE=<kormscan.1> -DKORMSCAN=<kormscan> -DVERSION=<version>
#       -DGROFF=<groff> -DMAN=<man> -P man_page_test.cmake
# The manual page renders without a warning and cannot drift from --help:
# every long option that --help names is in the page, and the page names
# the version kormscan has.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

execute_process(COMMAND ${GROFF} -ww -z -man ${PAGE} RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "groff -ww: exit ${status}\n${err}")
endif()
set(ENV{MANWIDTH} 80)
execute_process(COMMAND ${MAN} --warnings -l ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE page ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "man --warnings -l: exit ${status}\n${err}")
endif()

run(${KORMSCAN} --help)
string(REGEX MATCHALL "--[a-z][a-z-]*" options "${output}")
list(REMOVE_DUPLICATES options)
list(LENGTH options count)
if(count LESS 10)
  message(FATAL_ERROR "--help names only ${count} long options:\n${output}")
endif()
# In the source, where every hyphen of an option is roff's \- (the page
# as rendered may break a line at one); a whole word only.
file(READ ${PAGE} source)
foreach(option IN LISTS options)
  string(REPLACE "-" "\\\\-" roff "${option}")
  if(NOT source MATCHES "(^|[^a-z\\-])${roff}([^a-z\\]|$)")
    message(FATAL_ERROR "the manual page lacks ${option}, which --help names")
  endif()
endforeach()

file(STRINGS ${PAGE} title REGEX "^\\.TH ")
if(NOT title MATCHES "\"kormw32 ${VERSION}\"")
  message(FATAL_ERROR "the manual page's title names another version than ${VERSION}: ${title}")
endif()
