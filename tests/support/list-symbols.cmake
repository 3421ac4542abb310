# Writes the symbols a library defines, with their sizes, as llvm-nm lists them.
#
#   cmake -DNM=<llvm-nm> -DLIBRARY=<lib.so> -DOUTPUT=<file> -P list-symbols.cmake

cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${NM}" -S --defined-only "${LIBRARY}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -S --defined-only ${LIBRARY} failed: ${status}")
endif()
