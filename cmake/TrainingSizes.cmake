# The training-set sizes and the round count are compiled into the program. What
# the program cannot honour is refused here, with the limit:
#  - sample files and LUT files are named with seven digits (f_0000000.dat ...
#    f_9999999.dat), so at most 10000000 of each class and 10000000 rounds;
#  - the bin store holds 32 bytes per sample for each of the 1888 tiles of 64
#    features (boost/bin_store.h), and must fit the process's address space.
set(TRAINER_MAX_NUMBERED_FILES 10000000)
set(TRAINER_STORE_BYTES_PER_SAMPLE 60416)  # 1888 tiles x 32 bytes

# A count given as a cache variable: digits only and no leading zero (the
# compiler would read 010 as octal 8), from 1 to the number of seven-digit names.
function(trainer_check_count name value)
  string(LENGTH "${value}" digits)
  if(NOT value MATCHES "^[1-9][0-9]*$" OR digits GREATER 8)
    message(FATAL_ERROR "${name} must be a whole number from 1 to "
                        "${TRAINER_MAX_NUMBERED_FILES}, got '${value}'")
  endif()
  if(value GREATER TRAINER_MAX_NUMBERED_FILES)
    message(FATAL_ERROR "${name} is ${value}; at most ${TRAINER_MAX_NUMBERED_FILES}, since the "
                        "files are numbered with seven digits (f_0000000.dat ... f_9999999.dat)")
  endif()
endfunction()

# Sets TRAINER_STORE_BYTES in the caller. Precondition: CMAKE_SIZEOF_VOID_P is
# set (any configure after project()).
function(trainer_check_sizes positives negatives rounds)
  trainer_check_count(POSITIVE_COUNT "${positives}")
  trainer_check_count(NEGATIVE_COUNT "${negatives}")
  trainer_check_count(ROUND_COUNT "${rounds}")
  # The user part of a 64-bit Linux process's address space is 2^47 bytes; a
  # 32-bit process can allocate at most 2^31 - 1 bytes in one piece.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(address_limit 140737488355328)
  else()
    set(address_limit 2147483647)
  endif()
  math(EXPR store "(${positives} + ${negatives}) * ${TRAINER_STORE_BYTES_PER_SAMPLE}")
  if(store GREATER address_limit)
    message(FATAL_ERROR "POSITIVE_COUNT + NEGATIVE_COUNT = ${positives} + ${negatives} needs a bin "
                        "store of ${store} bytes (${TRAINER_STORE_BYTES_PER_SAMPLE} per sample); "
                        "a process of this build can address at most ${address_limit}")
  endif()
  set(TRAINER_STORE_BYTES ${store} PARENT_SCOPE)
endfunction()

# How many files f_0000000.dat, f_0000001.dat, ... a class directory holds
# before the first missing number.
function(trainer_count_in_sequence directory result)
  file(GLOB names RELATIVE "${directory}" "${directory}/f_*.dat")
  list(FILTER names INCLUDE REGEX "^f_[0-9][0-9][0-9][0-9][0-9][0-9][0-9]\\.dat$")
  list(SORT names)
  # Sorted distinct seven-digit numbers hold n at position n exactly when they
  # hold every number below n, so the first position that does not is found by
  # bisection.
  set(low 0)
  list(LENGTH names high)
  while(low LESS high)
    math(EXPR middle "(${low} + ${high}) / 2")
    list(GET names ${middle} name)
    math(EXPR number "${middle} + 10000000")
    string(SUBSTRING "${number}" 1 7 digits)
    if(name STREQUAL "f_${digits}.dat")
      math(EXPR low "${middle} + 1")
    else()
      set(high ${middle})
    endif()
  endwhile()
  set(${result} ${low} PARENT_SCOPE)
endfunction()

# When the class directories are already there, says how many files each holds
# in sequence and warns when that is not the configured count.
function(trainer_report_sample_files root positives negatives)
  foreach(class "positive;posDat_64x128;POSITIVE_COUNT;${positives}"
                "negative;negDat_64x128;NEGATIVE_COUNT;${negatives}")
    list(GET class 0 kind)
    list(GET class 1 directory)
    list(GET class 2 name)
    list(GET class 3 wanted)
    set(path "${root}BoostingData/${directory}")
    if(NOT IS_DIRECTORY "${path}")
      continue()
    endif()
    trainer_count_in_sequence("${path}" held)
    message(STATUS "${path} holds ${held} ${kind} files in sequence")
    if(held LESS wanted)
      message(WARNING "${name} is ${wanted} but ${path} holds only ${held} files in sequence: "
                      "the run will stop at the first missing file")
    elseif(held GREATER wanted)
      math(EXPR unread "${held} - ${wanted}")
      message(WARNING "${name} is ${wanted} but ${path} holds ${held} files in sequence: "
                      "the run will leave the last ${unread} unread")
    endif()
  endforeach()
endfunction()
