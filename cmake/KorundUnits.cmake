# Helpers shared by the subsystem and test folders.

# The Windows build has no gtest suites.
if(NOT WIN32)
  find_package(GTest REQUIRED)
endif()

# The suites of the driver, the program and the fault runs prove the driver headless: they run
# with the windows module out of reach.
set(KORUND_HEADLESS_LABELS driver cli reliability)

# korund_add_test(NAME name LABEL label SOURCES ... [LIBS ...])
# One GoogleTest executable, registered with CTest under a subsystem label.

function(korund_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  set(environment "")
  if(T_LABEL IN_LIST KORUND_HEADLESS_LABELS)
    set(environment ENVIRONMENT KORUND_UI_MODULE=${CMAKE_BINARY_DIR}/no-windows-module/libkorund-ui.so)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_compile_options(${T_NAME} PRIVATE ${KORUND_WARNINGS})
  target_link_libraries(${T_NAME} PRIVATE korund GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  gtest_discover_tests(${T_NAME}
    PROPERTIES LABELS ${T_LABEL} ${environment}
    DISCOVERY_TIMEOUT 60)
endfunction()
