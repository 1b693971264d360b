# Runs the report benchmark at a tiny size and checks that it ends well and
# prints each phase with its figures and its set-up. Its times are not
# looked at.
#   cmake -DBENCH=<path of report_render> -P check_report_render.cmake

set(figure "[0-9]+\\.[0-9][0-9] ms +[0-9]+%")
execute_process(COMMAND "${BENCH}" 300 --runs 1
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "report_render 300 --runs 1 ended with ${rc}\n${out}\n${err}")
endif()
foreach(line "layout" "pdf" "layout \\+ pdf" "first page")
  if(NOT out MATCHES "\n${line} +${figure}\n")
    message(FATAL_ERROR "report_render: no figures for \"${line}\"\n${out}")
  endif()
endforeach()
foreach(said "report over 300 rows: [0-9]+ pages" "median of 1 runs" "goal layout \\+ pdf under 3 s: " "set-up: " "memory: ")
  if(NOT out MATCHES "${said}")
    message(FATAL_ERROR "report_render: the output does not say \"${said}\"\n${out}")
  endif()
endforeach()
message(STATUS "report_render: every phase has its figures")
