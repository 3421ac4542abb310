# emberline_add_mod refuses an id or a version that could not name a file or
# stand in the log tag and a C string literal as it is, and a project without
# the framework's targets: each case configures a small project that calls it,
# which must fail with the function's message.
#
#   cmake -DREPOSITORY=... -DWORK=... -P mod-arguments.cmake

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../support/script-checks.cmake")

file(REMOVE_RECURSE "${WORK}")
set(index 0)
# refused(ID VERSION MESSAGE): the call with this id and version stops the
# configuration with MESSAGE.
function(refused id version expected)
  math(EXPR index "${index} + 1")
  set(index ${index} PARENT_SCOPE)
  set(project "${WORK}/case-${index}")
  file(WRITE "${project}/CMakeLists.txt"
       "cmake_minimum_required(VERSION 3.25)\n"
       "project(ModArguments LANGUAGES NONE)\n"
       "set(CMAKE_READELF readelf)\n"
       "include([==[${REPOSITORY}/cmake/EmberlineMod.cmake]==])\n"
       "emberline_add_mod(probe ID [==[${id}]==] VERSION [==[${version}]==] SOURCES probe.cpp)\n")
  run_program(configure COMMAND "${CMAKE_COMMAND}" -S "${project}" -B "${project}/build")
  expect("case ${index} (ID '${id}', VERSION '${version}') is refused" NOT configure_status EQUAL 0)
  string(REGEX REPLACE "[ \n]+" " " said "${configure_err}")
  expect_contains("the message of case ${index}" "${said}" "${expected}")
endfunction()

set(bad_id "must be letters, digits, '.', '_' and '-', starting with a letter or a digit")
set(bad_version "must be letters, digits, '.', '+', '_' and '-', starting with a letter or a digit")
refused("" "1.0" "ID '' ${bad_id}")
refused("my mod" "1.0" "ID 'my mod' ${bad_id}")
refused("../settings" "1.0" "ID '../settings' ${bad_id}")
refused("mods/a" "1.0" "ID 'mods/a' ${bad_id}")
refused("a|b" "1.0" "ID 'a|b' ${bad_id}")
refused("tag]" "1.0" "ID 'tag]' ${bad_id}")
refused("quote\"" "1.0" "ID 'quote\"' ${bad_id}")
refused(".hidden" "1.0" "ID '.hidden' ${bad_id}")
refused("-x" "1.0" "ID '-x' ${bad_id}")
refused("ok" "" "VERSION '' ${bad_version}")
refused("ok" "1.0 beta" "VERSION '1.0 beta' ${bad_version}")
refused("ok" "1|0" "VERSION '1|0' ${bad_version}")
refused("ok" "1.0]" "VERSION '1.0]' ${bad_version}")
# Valid, but the project has only the module, not the framework.
refused("ok" "1.0" "the framework is not part of this project")
