# Writes objdump's disassembly (-d) and symbol table (-t) of a library.
#
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<lib.so> -DOUTPUT=<prefix> -P disassemble.cmake
#
# gives <prefix>.disassembly and <prefix>.symbols.

foreach(part IN ITEMS "disassembly;-d" "symbols;-t")
  list(GET part 0 suffix)
  list(GET part 1 option)
  execute_process(COMMAND "${OBJDUMP}" ${option} "${LIBRARY}" OUTPUT_FILE "${OUTPUT}.${suffix}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} ${option} ${LIBRARY} failed: ${result}")
  endif()
endforeach()
