# exam_add_test(<name> SOURCES <files...> LIBS <targets...> [GUI] [PG] [TIMEOUT <s>])
# One executable per test file. GUI tests run on the offscreen platform; every test
# fails on an unexpected Qt warning (QT_FATAL_WARNINGS is not used: the support
# library installs a message handler that fails the current test instead).
function(exam_add_test name)
    cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test exam_testsupport ${T_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    set(env "LC_ALL=C.UTF-8")
    if(T_GUI)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
endfunction()
