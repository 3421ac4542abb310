# Assembles AArch64 test functions into a code blob and a header of their
# label offsets, with the real assembler and linker (run with cmake -P):
#
#   -DSOURCE=functions.s -DOUTPUT_DIR=dir -DNAME=file-name -DNAMESPACE=name
#   -DLLVM_MC=... -DLD_LLD=... -DLLVM_OBJCOPY=... -DLLVM_NM=...
#
# The link places .text at address 0, so a label's address is its offset in
# the blob, and ADRP pairs resolve correctly wherever the blob sits in memory
# on a 4 KiB boundary.

function(run_tool)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${ARGN}\nfailed (${status}):\n${errors}")
  endif()
  set(tool_output "${output}" PARENT_SCOPE)
endfunction()

set(object "${OUTPUT_DIR}/${NAME}.o")
set(image "${OUTPUT_DIR}/${NAME}.elf")
set(blob "${OUTPUT_DIR}/${NAME}.bin")
set(header "${OUTPUT_DIR}/${NAME}.hpp")

run_tool("${LLVM_MC}" -triple=aarch64 -filetype=obj "${SOURCE}" -o "${object}")
run_tool("${LD_LLD}" -e 0 -Ttext=0 "${object}" -o "${image}")
run_tool("${LLVM_OBJCOPY}" -O binary --only-section=.text "${image}" "${blob}")
run_tool("${LLVM_NM}" --defined-only "${image}")

string(REPLACE "\n" ";" symbol_lines "${tool_output}")
set(labels "")
foreach(symbol_line IN LISTS symbol_lines)
  if(symbol_line MATCHES "^([0-9a-fA-F]+) [tT] ([A-Za-z][A-Za-z0-9]*)$")
    string(APPEND labels "inline constexpr size_t ${CMAKE_MATCH_2} = 0x${CMAKE_MATCH_1};\n")
  endif()
endforeach()

get_filename_component(source_name "${SOURCE}" NAME)
file(WRITE "${header}.new"
"#pragma once
// Generated from ${source_name} by assemble-code-blob.cmake: the code blob's
// file and the offsets of its labels.

#include <cstddef>

namespace emberline::testing::${NAMESPACE} {

inline constexpr const char kBlobPath[] = \"${blob}\";

namespace labels {
${labels}} // namespace labels

} // namespace emberline::testing::${NAMESPACE}
")
file(COPY_FILE "${header}.new" "${header}" ONLY_IF_DIFFERENT)
file(REMOVE "${header}.new")
