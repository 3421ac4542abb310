# Checks every assembled("text", 0xWORD) and every table row rows("text",
# 0xWORD, ...) in the test sources of SOURCE_DIR against llvm-mc: the text is
# assembled and its encoding must be the word (run with cmake -P):
#
#   -DLLVM_MC=... -DSOURCE_DIR=dir -DWORK_DIR=dir
#
# The texts are gathered without CMake lists, since they hold brackets and
# commas.

cmake_minimum_required(VERSION 3.25)

set(attributes "+v8.5a,+pauth,+mte")
# A call whose first two arguments are a text and a hexadecimal word.
set(pattern "[A-Za-z_][A-Za-z0-9_.]*\\(\"([^\"]*)\", *0x([0-9A-Fa-f]+)[,)]")

file(GLOB sources "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.hpp")
set(count 0)
set(listing "")
foreach(source IN LISTS sources)
  file(READ "${source}" rest)
  while(TRUE)
    string(REGEX MATCH "${pattern}" found "${rest}")
    if(found STREQUAL "")
      break()
    endif()
    set(text "${CMAKE_MATCH_1}")
    string(TOUPPER "${CMAKE_MATCH_2}" word)
    string(LENGTH "${word}" digits)
    if(NOT digits EQUAL 8)
      get_filename_component(name "${source}" NAME)
      message(FATAL_ERROR "${name}: \"${text}\": write the word 0x${word} with 8 digits")
    endif()
    math(EXPR count "${count} + 1")
    set(text_${count} "${text}")
    set(word_${count} "${word}")
    string(APPEND listing "${text}\n")
    string(FIND "${rest}" "${found}" at)
    string(LENGTH "${found}" length)
    math(EXPR next "${at} + ${length}")
    string(SUBSTRING "${rest}" ${next} -1 rest)
  endwhile()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no assembled(\"text\", 0xWORD) found in ${SOURCE_DIR}")
endif()

set(input "${WORK_DIR}/assembled-words.s")
file(WRITE "${input}" "${listing}")
execute_process(COMMAND "${LLVM_MC}" -triple=aarch64 -mattr=${attributes} -show-encoding "${input}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "llvm-mc failed (${status}):\n${errors}")
endif()

# One "encoding: [0x..,0x..,0x..,0x..]" per text, in order, little-endian.
set(index 0)
set(failures 0)
set(rest "${output}")
while(TRUE)
  string(REGEX MATCH "encoding: \\[0x(..),0x(..),0x(..),0x(..)\\]" found "${rest}")
  if(found STREQUAL "")
    break()
  endif()
  math(EXPR index "${index} + 1")
  string(TOUPPER "${CMAKE_MATCH_4}${CMAKE_MATCH_3}${CMAKE_MATCH_2}${CMAKE_MATCH_1}" encoded)
  if(index GREATER count)
    break()
  endif()
  if(NOT encoded STREQUAL word_${index})
    message(SEND_ERROR "\"${text_${index}}\": the table says 0x${word_${index}}, llvm-mc gives 0x${encoded}")
    math(EXPR failures "${failures} + 1")
  endif()
  string(FIND "${rest}" "${found}" at)
  string(LENGTH "${found}" length)
  math(EXPR next "${at} + ${length}")
  string(SUBSTRING "${rest}" ${next} -1 rest)
endwhile()
if(NOT index EQUAL count)
  message(FATAL_ERROR "${count} texts, but llvm-mc gave ${index} encodings")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${count} words differ from the assembler")
endif()
message(STATUS "${count} words agree with llvm-mc")
