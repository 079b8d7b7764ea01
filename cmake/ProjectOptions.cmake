# Compiler settings every target of the project shares.

add_compile_options(-Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(FLOCKPOST_WERROR)
  add_compile_options(-Werror)
endif()

if(FLOCKPOST_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# flockpost_add_gtest(NAME SOURCES... LIBS ... [APP CORE|WIDGETS]): one GoogleTest
# executable whose cases are registered with CTest one by one. With APP, its
# main function (testkit/) makes the QCoreApplication or QApplication first.
function(flockpost_add_gtest name)
  cmake_parse_arguments(ARG "" "APP" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  flockpost_test_main(${name} "${ARG_APP}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# flockpost_test_main(TARGET CORE|WIDGETS|""): links the test program's main
# function: the one that makes the application object, or GoogleTest's own.
function(flockpost_test_main target app)
  if(app STREQUAL "CORE")
    target_link_libraries(${target} PRIVATE testkit_core_main GTest::gtest)
  elseif(app STREQUAL "WIDGETS")
    target_link_libraries(${target} PRIVATE testkit_widgets_main GTest::gtest)
  elseif(app STREQUAL "")
    target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main)
  else()
    message(FATAL_ERROR "flockpost_add_gtest(${target}): APP is CORE or WIDGETS, not ${app}")
  endif()
endfunction()
