# virellan_add_test(<name> SOURCES <files...> LIBS <targets...> [WIDGETS])
#
# Builds one Qt Test executable and registers it with CTest. WIDGETS runs it on the
# offscreen platform so widget tests need no display. Every test gets a private
# LOCALAPPDATA so no test can touch a real user's data folder, and knows where the
# stand-in portal binary lives.
function(virellan_add_test name)
  cmake_parse_arguments(ARG "WIDGETS" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} virellan_test_support Qt6::Test)
  add_test(NAME ${name} COMMAND ${name})
  set(env
      "LOCALAPPDATA=${CMAKE_BINARY_DIR}/test-appdata/${name}"
      "VIRELLAN_PORTAL_SIM=$<TARGET_FILE:portal-sim>"
      "VIRELLAN_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
  if(ARG_WIDGETS)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT})
  add_dependencies(${name} portal-sim)
endfunction()
