# What configure refuses and what it reports, as a table: each case runs one
# check in a cmake process of its own (run_check.cmake) and must fail or pass
# with the given text in its output; one case runs a real configure of the
# project to show that the checks are wired in.
#   cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch> -P configure_checks_test.cmake
set(failures 0)

# Runs CHECK on value; expected is "refused" or "accepted", and text a fragment
# the output must contain (whitespace runs compared as one blank).
function(expect check value expected text)
  file(WRITE "${WORK_DIR}/value" "${value}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DCHECK=${check} -DVALUE_FILE=${WORK_DIR}/value ${ARGN}
                          -P ${CMAKE_CURRENT_LIST_DIR}/run_check.cmake
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " out "${out}")
  if(expected STREQUAL "refused")
    set(ok_status NOT status EQUAL 0)
  else()
    set(ok_status status EQUAL 0)
  endif()
  string(FIND "${out}" "${text}" at)
  if(NOT (${ok_status}) OR at EQUAL -1)
    message(SEND_ERROR "${check} '${value}' ${ARGN}: expected ${expected} with '${text}', "
                       "got status ${status}: ${out}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

string(REPEAT "d" 157 long)
expect(root "relative/" refused "must be an absolute path")
expect(root "/no/slash" refused "must end in '/'")
expect(root "/a;b/" refused "must not contain ';'")
expect(root "/a#b/" refused "must not contain '#'")
expect(root "/a\"b/" refused "must not contain '\"'")
expect(root "/a\\b/" refused "must not contain '\\'")
expect(root "/a$(HOME)/" refused "must not contain '$'")
expect(root "/a$<1:x>/" refused "must not contain '$'")
expect(root "/a\nb/" refused "character code 10 at offset 2")
expect(root "/a\tb/" refused "character code 9 at offset 2")
expect(root "/a\rb/" refused "character code 13 at offset 2")
expect(root "/${long}x/" refused "has 160 characters; at most 159")
expect(root "/${long}/" accepted "")
expect(root "/with space/é/?&'()[]{}*~!/" accepted "")

expect(sizes "0 10000 1000" refused "POSITIVE_COUNT must be a whole number from 1 to 10000000, got '0'")
expect(sizes "1346 -5 1000" refused "NEGATIVE_COUNT must be a whole number from 1 to 10000000, got '-5'")
expect(sizes "1346 010 1000" refused "NEGATIVE_COUNT must be a whole number")
expect(sizes "1346 10000 1.5" refused "ROUND_COUNT must be a whole number")
expect(sizes "1346 10000 many" refused "ROUND_COUNT must be a whole number")
expect(sizes "1346 10000 99999999999999999999" refused "ROUND_COUNT must be a whole number")
expect(sizes "10000001 10000 1000" refused "POSITIVE_COUNT is 10000001; at most 10000000")
expect(sizes "1346 10000 10000001" refused "ROUND_COUNT is 10000001; at most 10000000")
expect(sizes "10000000 10000000 10000000" accepted "")
expect(sizes "1 1 1" accepted "")
expect(sizes "20000 20000 1000" refused
       "needs a bin store of 2416640000 bytes (60416 per sample); a process of this build can address at most 2147483647"
       -DCMAKE_SIZEOF_VOID_P=4)
expect(sizes "1346 10000 1000" accepted "" -DCMAKE_SIZEOF_VOID_P=4)

# Class directories: 0 ... 29 without 17; 0 ... 49 with stray names around them.
set(root "${WORK_DIR}/root/")
file(REMOVE_RECURSE "${root}")
file(MAKE_DIRECTORY "${root}BoostingData/posDat_64x128" "${root}BoostingData/negDat_64x128")
foreach(n RANGE 0 49)
  math(EXPR number "${n} + 10000000")
  string(SUBSTRING "${number}" 1 7 digits)
  file(TOUCH "${root}BoostingData/negDat_64x128/f_${digits}.dat")
  if(n LESS 30 AND NOT n EQUAL 17)
    file(TOUCH "${root}BoostingData/posDat_64x128/f_${digits}.dat")
  endif()
endforeach()
file(TOUCH "${root}BoostingData/negDat_64x128/f_0000099.dat"
     "${root}BoostingData/negDat_64x128/f_00000x1.dat"
     "${root}BoostingData/negDat_64x128/f_00000050.dat")
expect(files "${root} 17 50" accepted "posDat_64x128 holds 17 positive files in sequence")
expect(files "${root} 17 50" accepted "negDat_64x128 holds 50 negative files in sequence")
expect(files "${root} 30 50" accepted
       "POSITIVE_COUNT is 30 but ${root}BoostingData/posDat_64x128 holds only 17 files in sequence: the run will stop at the first missing file")
expect(files "${root} 17 40" accepted
       "NEGATIVE_COUNT is 40 but ${root}BoostingData/negDat_64x128 holds 50 files in sequence: the run will leave the last 10 unread")
file(REMOVE_RECURSE "${root}BoostingData/posDat_64x128")
expect(files "${root} 17 50" accepted "negDat_64x128 holds 50")

# The real configure stops on a bad count before generating anything.
file(REMOVE_RECURSE "${WORK_DIR}/configure")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/configure
                        -DPOSITIVE_COUNT=12x -DTRAINER_TESTS=OFF
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0 OR NOT out MATCHES "POSITIVE_COUNT must be a whole number"
   OR EXISTS "${WORK_DIR}/configure/build.ninja" OR EXISTS "${WORK_DIR}/configure/Makefile")
  message(SEND_ERROR "configure with POSITIVE_COUNT=12x: status ${status}: ${out}")
  math(EXPR failures "${failures} + 1")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} configure check cases failed")
endif()
