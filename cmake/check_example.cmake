# Runs vyn-host on one example scenario and compares its transcript with the checked-in one.
# Usage: cmake -DVYN_HOST=<program> -DSCENARIO=<x.jsonl> -DEXPECTED=<x.expected.jsonl>
#              -P check_example.cmake
foreach(var VYN_HOST SCENARIO EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_example.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(
  COMMAND ${VYN_HOST} --json ${SCENARIO}
  OUTPUT_VARIABLE actual
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vyn-host exited with ${status} on ${SCENARIO}:\n${errors}")
endif()
if(NOT EXISTS ${EXPECTED})
  message(FATAL_ERROR "${EXPECTED} is missing; run scripts/refresh-examples")
endif()

get_filename_component(name ${SCENARIO} NAME_WE)
set(actual_file ${CMAKE_CURRENT_BINARY_DIR}/${name}.actual.jsonl)
file(WRITE ${actual_file} "${actual}")
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXPECTED} ${actual_file}
                RESULT_VARIABLE different)
if(different)
  find_program(DIFF diff)
  if(DIFF)
    execute_process(COMMAND ${DIFF} -u ${EXPECTED} ${actual_file} OUTPUT_VARIABLE diff_text)
  else()
    set(diff_text "(no diff program; compare the files above)")
  endif()
  message(FATAL_ERROR
    "transcript of ${SCENARIO} differs from ${EXPECTED} (actual: ${actual_file}):\n${diff_text}\n"
    "If the change is intended, run scripts/refresh-examples.")
endif()
