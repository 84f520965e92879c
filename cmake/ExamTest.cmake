# exam_add_test(<name> SOURCES <files...> LIBS <targets...> [GUI] [PG] [PROCESS] [SLOW]
#               [TIMEOUT <s>])
# One executable per test file. Every test runs on the offscreen platform, so none needs a
# display. Tests fail on unexpected Qt warnings (test::failOnWarnings() in their init()).
#
# Each test carries ctest labels, so that a loop can pick a part of the suite
# (ctest -L gui, ctest -LE "slow|process"; scripts/test.sh --quick):
#   unit     logic without windows (every test that is not GUI)
#   gui      drives windows (GUI; links the widget helpers of tests/support)
#   pg       has PostgreSQL cases (PG); they are skipped when no server is configured
#   process  starts programs, helpers or socat as processes of their own (PROCESS)
#   slow     takes more than a few seconds (SLOW)
function(exam_add_test name)
    cmake_parse_arguments(T "GUI;PG;PROCESS;SLOW" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test exam_testsupport ${T_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(T_GUI)
        target_link_libraries(${name} PRIVATE exam_testwidgets)
        set(labels gui)
    else()
        set(labels unit)
    endif()
    if(T_PG)
        list(APPEND labels pg)
    endif()
    if(T_PROCESS)
        list(APPEND labels process)
    endif()
    if(T_SLOW)
        list(APPEND labels slow)
    endif()
    set(env "LC_ALL=C.UTF-8" "QT_QPA_PLATFORM=offscreen")
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT}
                         LABELS "${labels}")
endfunction()
