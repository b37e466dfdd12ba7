# High warnings, as errors, on the project's own code only.
function(korm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()

# Library and engine code: no C++ exception or RTTI may cross an export.
function(korm_library_code target)
  korm_warnings(${target})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
endfunction()
