# cmake -DQV_PROGRAM=<sysxp_tsan_planted> -DQV_SHAPE=<shape> -DQV_SUPPRESSIONS=<scripts/tsan.supp>
#       -P PlantedRace.cmake
# Runs one planted race with the suppressions given: the sanitizer must report it, at the
# planted variable, and nothing else (the hand-overs themselves are marked), and end the
# program with exit code 66.
set(ENV{TSAN_OPTIONS} "suppressions=${QV_SUPPRESSIONS}:exitcode=66")
execute_process(COMMAND ${QV_PROGRAM} ${QV_SHAPE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
if(NOT rc STREQUAL "66" OR NOT err MATCHES "WARNING: ThreadSanitizer: data race"
   OR NOT err MATCHES "Location is global '[^']*g_plantedRace'"
   OR NOT err MATCHES "ThreadSanitizer: reported 1 warnings")
  message(FATAL_ERROR "The race planted as ${QV_SHAPE} was not reported alone at g_plantedRace "
                      "(exit code ${rc}):\n${out}${err}")
endif()
message(STATUS "${QV_SHAPE}: reported, exit code 66")
