# One configure-time check on one value, as configure would run it:
#   cmake -DCHECK=root|sizes|files -DVALUE_FILE=path [-DCMAKE_SIZEOF_VOID_P=4] -P run_check.cmake
# The value is read from a file so that it may hold ';', newlines and the like.
# root:  VALUE_FILE holds a sample root.
# sizes: VALUE_FILE holds "positives negatives rounds".
# files: VALUE_FILE holds "root positives negatives"; the report goes to stderr.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/SampleRoot.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/TrainingSizes.cmake)
file(READ "${VALUE_FILE}" value)
if(NOT DEFINED CMAKE_SIZEOF_VOID_P)
  set(CMAKE_SIZEOF_VOID_P 8)
endif()
if(CHECK STREQUAL "root")
  trainer_check_sample_root("${value}")
elseif(CHECK STREQUAL "sizes")
  separate_arguments(sizes UNIX_COMMAND "${value}")
  trainer_check_sizes(${sizes})
elseif(CHECK STREQUAL "files")
  separate_arguments(arguments UNIX_COMMAND "${value}")
  trainer_report_sample_files(${arguments})
else()
  message(FATAL_ERROR "unknown CHECK '${CHECK}'")
endif()
