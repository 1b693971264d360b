# Runs the grid benchmark at a tiny size and checks that it ends well and
# prints each phase with its figures and its set-up. Its times are not
# looked at.
#   cmake -DBENCH=<path of grid_scroll> -P check_grid_scroll.cmake

set(figure "[0-9]+\\.[0-9][0-9] ms +[0-9]+%")
execute_process(COMMAND "${BENCH}" 2000 --runs 1
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "grid_scroll 2000 --runs 1 ended with ${rc}\n${out}\n${err}")
endif()
foreach(line "open" "end \\(Ctrl\\+End\\)" "open \\+ end" "20 pages up" "qt open \\+ end \\+ picture")
  if(NOT out MATCHES "\n${line} +${figure}\n")
    message(FATAL_ERROR "grid_scroll: no figures for \"${line}\"\n${out}")
  endif()
endforeach()
foreach(said "grid over 2000 records, 25 rows shown, median of 1 runs" "goal open \\+ end under 100 ms: " "set-up: table opened shared")
  if(NOT out MATCHES "${said}")
    message(FATAL_ERROR "grid_scroll: the output does not say \"${said}\"\n${out}")
  endif()
endforeach()
message(STATUS "grid_scroll: every phase has its figures")
