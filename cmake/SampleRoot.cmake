# The sample root is compiled into the program as a string literal; a path the
# reader's 200-character buffer cannot hold, or that CMake, the build tool or the
# compiler would change or choke on, must fail here rather than at build or run
# time.
#   ';'        CMake splits the value into a list
#   '#'        CMake drops a compile definition holding it
#   '"', '\'   end or escape the string literal
#   '$'        the build tools expand "$(...)" and CMake expands "$<...>"
#   control characters (newline, tab, ...) break the build files or vanish
function(trainer_check_sample_root root)
  if(NOT IS_ABSOLUTE "${root}")
    message(FATAL_ERROR "SAMPLE_ROOT must be an absolute path, got '${root}'")
  endif()
  if(NOT root MATCHES "/$")
    message(FATAL_ERROR "SAMPLE_ROOT must end in '/', got '${root}'")
  endif()
  foreach(character ";" "#" "\"" "\\" "$")
    string(FIND "${root}" "${character}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "SAMPLE_ROOT must not contain '${character}' (it cannot be compiled "
                          "into the program as it is), got '${root}'")
    endif()
  endforeach()
  set(control_codes 127)
  foreach(code RANGE 1 31)
    list(APPEND control_codes ${code})
  endforeach()
  foreach(code IN LISTS control_codes)
    string(ASCII ${code} character)
    string(FIND "${root}" "${character}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "SAMPLE_ROOT must not contain control characters such as a newline "
                          "or tab (character code ${code} at offset ${at})")
    endif()
  endforeach()
  string(LENGTH "${root}" length)
  if(length GREATER 159)
    message(FATAL_ERROR "SAMPLE_ROOT has ${length} characters; at most 159 fit the path buffer")
  endif()
endfunction()
