# vg_add_test(NAME [QT] SOURCES ... LIBS ... [ENV var=value ...])
# A GoogleTest executable under build/tests; QT gives it a main() that creates
# the Qt application object first., discovered at test time so that
# building never runs a test. Test binaries find our libraries through RPATH.
find_package(GTest REQUIRED)

function(vg_add_test name)
  cmake_parse_arguments(T "QT" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest VgQtTestMain)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  endif()
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    BUILD_RPATH "${VG_BIN_DIR};${VG_LIB_DIR}")
  target_compile_definitions(${name} PRIVATE
    VG_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VG_BIN_DIR="${VG_BIN_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}" TIMEOUT 600)
endfunction()
