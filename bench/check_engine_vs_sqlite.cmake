# Runs the engine-against-SQLite benchmark at a tiny size, once in each mode
# (shared with a spinning process beside it), and checks that it ends well,
# says what load it added and prints a ratio for every line. Its times are
# not looked at.
#   cmake -DBENCH=<path of engine_vs_sqlite> -P check_engine_vs_sqlite.cmake

set(lines
    "append one by one"
    "append, SQLite in one transaction"
    "lookup by primary key"
    "scan a range of names"
    "modify \\(find by pk, 2 fields\\)"
    "delete \\(find by pk\\)"
    "close \\(one operation\\)")
# A line: its name, the count, each side's time and spread, the ratios by
# the wall clock and by CPU time, then the goal and whether it was met ("-"
# on the lines that only put the others in perspective).
set(figure "[0-9]+\\.[0-9]+ s\\*? +[0-9]+%")
set(ratios "[0-9]+\\.[0-9][0-9] +[0-9]+\\.[0-9][0-9] +(< [0-9.]+ (met|MISSED)|-)")

foreach(mode "" "--shared --busy 1")
  separate_arguments(args UNIX_COMMAND "${mode}")
  execute_process(COMMAND "${BENCH}" 2000 --runs 1 ${args}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "engine_vs_sqlite 2000 --runs 1 ${mode} ended with ${rc}\n${out}\n${err}")
  endif()
  foreach(line IN LISTS lines)
    if(NOT out MATCHES "\n${line} +[0-9]+ +${figure} +${figure} +${ratios}\n")
      message(FATAL_ERROR "engine_vs_sqlite ${mode}: no ratio line for \"${line}\"\n${out}")
    endif()
  endforeach()
  if(mode MATCHES "--busy")
    set(load "busy machine: 1 process kept spinning on this benchmark's cores")
  else()
    set(load "no load of its own added")
  endif()
  foreach(said "${load}" "cache +[0-9]+ bytes on each side" "journal_mode delete" "synchronous 0 \\(OFF\\)"
               "secure_delete 0" "every column of each row" "run 1 of 1: ours first, load average")
    if(NOT out MATCHES "${said}")
      message(FATAL_ERROR "engine_vs_sqlite ${mode}: the set-up does not say \"${said}\"\n${out}")
    endif()
  endforeach()
  message(STATUS "engine_vs_sqlite ${mode}: every line has its ratios")
endforeach()
