# The binding's whole start-up on the simulated device: emberline-sim with the
# test mod, whose `load` calls il2cpp_functions::Init, shows in order the start
# line, the 202 "Loaded:" lines, the discovery lines and the success line.
#
#   cmake -DGAME=... -DEMULATOR=... -DTEST_MOD=... -DTEST_MOD_TAG=... -DAPI_LIST=... -DWORK=... -P game-start-up.cmake
#
# TEST_MOD_TAG is the test mod's log tag, from its build.

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../support/script-checks.cmake")
run_simulated_game(safe GAME "${GAME}" EMULATOR "${EMULATOR}" MOD "${TEST_MOD}" WORK "${WORK}")

# The mod's own lines, in order, without the logging prefix (tag, priority,
# date, time, and the process and thread ids, padded to five places).
# Brackets and semicolons would cut CMake's lists in the wrong places, so the
# log comes with them replaced; none is in a line that is compared.
# The test mod logs under its own tag.
as_listed("${TEST_MOD_TAG}" tag)
mod_log_texts("${safe}" "${tag}" texts)
list(FILTER texts EXCLUDE REGEX "^Test mod: ")

set(expected "il2cpp_functions: Init: Initializing all IL2CPP Functions...")
file(READ "${API_LIST}" list_text)
string(REGEX REPLACE "//[^\n]*" "" list_text "${list_text}")
string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" list_text "${list_text}")
string(REGEX MATCHALL "IL2CPP_API[ \t\r\n]*\\([^,()]*,[ \t\r\n]*[A-Za-z_][A-Za-z0-9_]*[ \t\r\n]*," entries "${list_text}")
set(first TRUE)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^.*,[ \t\r\n]*([A-Za-z_][A-Za-z0-9_]*)[ \t\r\n]*,$" "\\1" name "${entry}")
  if(first)
    list(APPEND expected "Loaded: il2cpp_${name}, error: (null)")
    set(first FALSE)
  else()
    list(APPEND expected "Loaded: il2cpp_${name}")
  endif()
endforeach()
list(APPEND expected "Loaded: il2cpp_class_get_type CONST VERSION!" "Loaded: il2cpp_class_get_name CONST VERSION!")
list(LENGTH expected expected_count)
if(NOT expected_count EQUAL 203)
  message(FATAL_ERROR "expected the start line and 202 'Loaded:' lines, the list gives ${expected_count}")
endif()

list(LENGTH texts count)
if(count LESS 212)
  message(FATAL_ERROR "too few lines of the binding (${count}):\n${safe}")
endif()
list(SUBLIST texts 0 203 head)
if(NOT head STREQUAL expected)
  foreach(index RANGE 202)
    list(GET head ${index} got)
    list(GET expected ${index} want)
    if(NOT got STREQUAL want)
      message(FATAL_ERROR "line ${index}: expected '${want}', got '${got}'")
    endif()
  endforeach()
endif()
math(EXPR last "${count} - 1")
list(GET texts ${last} final)
if(NOT final STREQUAL "il2cpp_functions: Init: Successfully loaded all il2cpp functions!")
  message(FATAL_ERROR "the last line of the binding is '${final}'")
endif()

# The discovery lines come between, in step order.
list(SUBLIST texts 203 -1 discovery)
set(position 0)
foreach(step "Array::NewSpecific offset: " "Class::Init found\\? offset: "
        "MetadataCache::GetTypeInfoFromTypeIndex found\\? offset: "
        "MetadataCache::GetTypeInfoFromTypeDefinitionIndex found\\? offset: " "Type::GetName found\\? offset: "
        "GenericClass::GetClass found\\? offset: " "il2cpp_defaults found\\? offset: ")
  set(found -1)
  list(LENGTH discovery discovery_count)
  foreach(index RANGE ${position} ${discovery_count})
    if(index LESS discovery_count)
      list(GET discovery ${index} line)
      if(line MATCHES "^${step}[0-9A-F]+$")
        set(found ${index})
        break()
      endif()
    endif()
  endforeach()
  if(found LESS 0)
    message(FATAL_ERROR "no line '${step}<offset>' after line ${position} of discovery:\n${safe}")
  endif()
  math(EXPR position "${found} + 1")
endforeach()
message(STATUS "The binding's start-up: ${count} lines in order")
