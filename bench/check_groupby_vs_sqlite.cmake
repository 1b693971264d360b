# Runs the GROUP BY benchmark at a tiny size and checks that it ends well
# (both sides agree), says its set-up and prints a ratio. Its times are not
# looked at.
#   cmake -DBENCH=<path of groupby_vs_sqlite> -P check_groupby_vs_sqlite.cmake

execute_process(COMMAND "${BENCH}" 2000 --headers 200 --runs 1 RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "groupby_vs_sqlite 2000 --headers 200 --runs 1 ended with ${rc}\n${out}\n${err}")
endif()
if(NOT out MATCHES "GROUP BY SUM over a join +20 +[0-9]+\\.[0-9]+ +[0-9]+\\.[0-9]+ +[0-9]+\\.[0-9][0-9]")
  message(FATAL_ERROR "groupby_vs_sqlite: no ratio line\n${out}")
endif()
foreach(said "2000 lines joined to 200 headers" "cache [0-9]+ bytes on each side" "medians")
  if(NOT out MATCHES "${said}")
    message(FATAL_ERROR "groupby_vs_sqlite: the set-up does not say \"${said}\"\n${out}")
  endif()
endforeach()
