# Runs first_frame and holds its printed target against target = lens - slope * disparity, worked
# out here from the values that it prints, within the tolerance that it states.
#
#   cmake -DEXAMPLE=<command that runs first_frame> -P check_first_frame.cmake

execute_process(COMMAND ${EXAMPLE} OUTPUT_VARIABLE report RESULT_VARIABLE status)
message(STATUS "\n${report}")
string(REGEX MATCH "lens ([0-9]+), slope ([0-9]+) DAC per pixel, disparity ([0-9]+)\\.([0-9][0-9])"
       given "${report}")
set(lens ${CMAKE_MATCH_1})
set(slope ${CMAKE_MATCH_2})
set(hundredths "${CMAKE_MATCH_3}${CMAKE_MATCH_4}")
string(REGEX MATCH "engine's target +([0-9]+)" measured "${report}")
set(target ${CMAKE_MATCH_1})
string(REGEX MATCH "within ([0-9]+) DAC" stated "${report}")
set(tolerance ${CMAKE_MATCH_1})
if(NOT status EQUAL 0 OR NOT given OR NOT measured OR NOT stated)
    message(FATAL_ERROR "first_frame failed (${status}), or did not print what it should")
endif()

math(EXPR predicted "${lens} - (${slope} * ${hundredths} + 50) / 100")
math(EXPR distance "${target} - ${predicted}")
if(distance LESS -${tolerance} OR distance GREATER ${tolerance})
    message(FATAL_ERROR "target ${target} is not within ${tolerance} DAC of ${predicted}")
endif()
