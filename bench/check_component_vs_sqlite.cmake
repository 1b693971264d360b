# Runs the component benchmark at a tiny size and checks that it ends well
# and prints both lines with their ratios and its set-up. Its times are not
# looked at.
#   cmake -DBENCH=<path of component_vs_sqlite> -P check_component_vs_sqlite.cmake

set(figure "[0-9]+\\.[0-9]+ s +[0-9]+%")
set(ratios "[0-9]+\\.[0-9][0-9] +[0-9]+\\.[0-9][0-9] +[0-9]+\\.[0-9][0-9] +[0-9]+\\.[0-9][0-9]")
execute_process(COMMAND "${BENCH}" 2000 200 --runs 1
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "component_vs_sqlite 2000 200 --runs 1 ended with ${rc}\n${out}\n${err}")
endif()
# The scan counts every row of each scan of a pass (2000 rows, --scans of them).
foreach(line "scan, 3 fields +[0-9]+" "edit with post +200")
  if(NOT out MATCHES "\n${line} +${figure} +${figure} +${figure} +${ratios} +<= 1\\.5 (met|MISSED); ")
    message(FATAL_ERROR "component_vs_sqlite: no ratio line for \"${line}\"\n${out}")
  endif()
endforeach()
foreach(said "cache [0-9]+ bytes on each side" "journal_mode delete" "synchronous 0 \\(OFF\\)" "FieldByName once"
             "secure_delete off" "run 1 of 1: ours first, load average")
  if(NOT out MATCHES "${said}")
    message(FATAL_ERROR "component_vs_sqlite: the set-up does not say \"${said}\"\n${out}")
  endif()
endforeach()
message(STATUS "component_vs_sqlite: both lines have their ratios")
