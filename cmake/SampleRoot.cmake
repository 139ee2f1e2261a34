# The sample root is compiled into the program; a path the reader's 200-character
# buffer cannot hold, or that the compiler could not take as a string literal,
# must fail here rather than at build or run time.
function(trainer_check_sample_root root)
  string(LENGTH "${root}" length)
  if(NOT IS_ABSOLUTE "${root}")
    message(FATAL_ERROR "SAMPLE_ROOT must be an absolute path, got '${root}'")
  endif()
  if(NOT root MATCHES "/$")
    message(FATAL_ERROR "SAMPLE_ROOT must end in '/', got '${root}'")
  endif()
  if(root MATCHES "[\"\\]")
    message(FATAL_ERROR "SAMPLE_ROOT must not contain '\"' or '\\', got '${root}'")
  endif()
  if(length GREATER 159)
    message(FATAL_ERROR "SAMPLE_ROOT has ${length} characters; at most 159 fit the path buffer")
  endif()
endfunction()
