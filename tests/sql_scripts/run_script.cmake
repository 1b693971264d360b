# One SQL script test: a fresh data folder gets the program's tables (from
# the schema catalogue) and the fixture rows, the script runs through kdbsql,
# and its output with the exit status must equal the expected file.
#   -DKDBSQL=... -DSCHEMA_SQL=... -DFIXTURE=... -DSCRIPT=... -DEXPECTED=... -DWORK=...
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${SCHEMA_SQL}" OUTPUT_FILE "${WORK}/schema.sql" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kdbsql_schema failed: ${status}")
endif()
foreach(setup "${WORK}/schema.sql" "${FIXTURE}")
  execute_process(COMMAND "${KDBSQL}" "${setup}" "${WORK}" OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "setting up with ${setup} failed:\n${out}")
  endif()
endforeach()
execute_process(COMMAND "${KDBSQL}" "${SCRIPT}" "${WORK}" OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE status)
set(actual "${out}exit status: ${status}\n")
file(WRITE "${WORK}/actual.txt" "${actual}")
file(READ "${EXPECTED}" expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "output differs from ${EXPECTED} (the output is in ${WORK}/actual.txt):\n${actual}${err}")
endif()
