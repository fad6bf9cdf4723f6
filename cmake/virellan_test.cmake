# virellan_add_test(<name> SOURCES <files...> LIBS <targets...> [WIDGETS])
#
# Builds one Qt Test executable and registers it with CTest. WIDGETS runs it on the
# offscreen platform so widget tests need no display. Every test gets a private
# LOCALAPPDATA so no test can touch a real user's data folder, and knows where the
# stand-in portal binary lives. The portal address defaults to loopback port 0, so a test that
# forgets to point it at the stand-in portal fails fast instead of reaching out: nothing can ever
# listen on port 0 (a bind to 0 takes a free port instead), so connecting is always refused,
# whereas any real port number may be taken by whatever else runs on the machine.
function(virellan_add_test name)
  cmake_parse_arguments(ARG "WIDGETS" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} virellan_test_support Qt6::Test)
  add_test(NAME ${name} COMMAND ${name})
  set(env
      "LOCALAPPDATA=${CMAKE_BINARY_DIR}/test-appdata/${name}"
      "VIRELLAN_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
      "VIRELLAN_PORTAL_URL=http://127.0.0.1:0")
  if(TARGET portal-sim)
    list(APPEND env "VIRELLAN_PORTAL_SIM=$<TARGET_FILE:portal-sim>")
    add_dependencies(${name} portal-sim)
  endif()
  if(ARG_WIDGETS)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
