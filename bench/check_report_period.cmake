# Runs the period report benchmark at its small size and checks that every
# member printed its figures and the set-up is said. Its times are not
# looked at.
#   cmake -DBENCH=<path of report_period> -P check_report_period.cmake

execute_process(COMMAND "${BENCH}" --small --runs 1 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "report_period --small ended with ${rc}\n${out}\n${err}")
endif()
foreach(said "THistByOperF +[0-9]+\\.[0-9][0-9] ms +[0-9]+\\.[0-9][0-9] ms" "TDayIvPByMF +[0-9]+\\.[0-9][0-9] ms"
             "goal each member under 1000 ms" "TInvvF history +[0-9]+\\.[0-9][0-9] ms" "goal each browser's first screen" "load average at start" "opened shared")
  if(NOT out MATCHES "${said}")
    message(FATAL_ERROR "report_period: the output does not say \"${said}\"\n${out}")
  endif()
endforeach()
message(STATUS "report_period: every member has its figures")
