# Runs the save benchmark at its small size and checks that every save ended
# well and that both set-ups print their figures. Its times are not looked at.
#   cmake -DBENCH=<path of ticket_save> -P check_ticket_save.cmake

execute_process(COMMAND "${BENCH}" --small --runs 2 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ticket_save --small ended with ${rc}\n${out}\n${err}")
endif()
foreach(said "100 +tickets 1000 +history lines +save +[0-9]+\\.[0-9][0-9] ms"
             "1000 +tickets 10000 +history lines +save +[0-9]+\\.[0-9][0-9] ms" "ratio large/small")
  if(NOT out MATCHES "${said}")
    message(FATAL_ERROR "ticket_save: the output does not say \"${said}\"\n${out}")
  endif()
endforeach()
message(STATUS "ticket_save: both set-ups have their figures")
