# Runs the filter-against-SQLite benchmark at a tiny size and checks that it
# ends well, says its set-up and prints a ratio for both filters. Its times
# are not looked at.
#   cmake -DBENCH=<path of filter_vs_sqlite> -P check_filter_vs_sqlite.cmake

execute_process(COMMAND "${BENCH}" 2000 --runs 1 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "filter_vs_sqlite 2000 --runs 1 ended with ${rc}\n${out}\n${err}")
endif()
foreach(line "indexed filter \\(Amount BETWEEN\\)" "full-scan filter \\(Price <\\)")
  if(NOT out MATCHES "${line} +[0-9]+ +[0-9]+\\.[0-9]+ +[0-9]+\\.[0-9]+ +[0-9]+\\.[0-9][0-9]")
    message(FATAL_ERROR "filter_vs_sqlite: no ratio line for \"${line}\"\n${out}")
  endif()
endforeach()
foreach(said "cache [0-9]+ bytes on each side" "every column" "medians")
  if(NOT out MATCHES "${said}")
    message(FATAL_ERROR "filter_vs_sqlite: the set-up does not say \"${said}\"\n${out}")
  endif()
endforeach()
