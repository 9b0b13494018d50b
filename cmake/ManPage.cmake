# cmake -DPROGRAM= -DNAME= -DSUMMARY= -DVERSION= [-DFROM= -DTO=] -DAWK= -DGZIP= -DSCRIPT=
#       -DOUTPUT=page.1 -P ManPage.cmake: the program's --help as a gzipped manual page.
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${PROGRAM} --help OUTPUT_FILE ${OUTPUT}.help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help ended with ${status}")
endif()
execute_process(COMMAND ${AWK} -v name=${NAME} -v summary=${SUMMARY} -v version=${VERSION}
                        -v from=${FROM} -v to=${TO} -f ${SCRIPT} ${OUTPUT}.help
                OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SCRIPT} ended with ${status}")
endif()
execute_process(COMMAND ${GZIP} -9nf ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ended with ${status}")
endif()
