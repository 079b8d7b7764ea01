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

# flockpost_add_gtest(NAME SOURCES... LIBS ...): one GoogleTest executable whose
# cases are registered with CTest one by one.
function(flockpost_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
