# Links the stand-in runtime's hand-written AArch64 code (sim/runtime/shapes)
# into a shared library of its own, over stubs of the C++ core it calls, with
# the cross clang and lld: the same machine code that the binding follows, for
# builds that do not build the stand-in itself (the host build).
#
#   cmake -DCLANG=... -DLLD=... -DNM=... -DSHAPES=<dir> -DRECORDS=<shared/utils>
#         -DAPI_LIST=<il2cpp-api-list.hpp> -DDEFINITIONS=A|B -DWORK=<dir> -DOUTPUT=<lib.so>
#         -P link-shapes.cmake

cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# The export thunks are expanded from the interface list by the preprocessor.

set(defines "")
if(DEFINITIONS)
  string(REPLACE "|" ";" definitions "${DEFINITIONS}")
  foreach(definition IN LISTS definitions)
    list(APPEND defines "-D${definition}")
  endforeach()
endif()

set(objects "")
foreach(name exports array custom-attributes types metadata-cache runtime-init)
  execute_process(COMMAND "${CLANG}" --target=aarch64-linux-gnu -fPIC -c "${SHAPES}/${name}.S" ${defines}
                          "-I${SHAPES}" "-I${WORK}" "-I${RECORDS}" -o "${WORK}/${name}.o"
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot assemble ${name}.S: ${errors}")
  endif()
  list(APPEND objects "${WORK}/${name}.o")
endforeach()

# Every symbol the shapes use and do not define is the core's: a function
# (a single RET) or, for the runtime's variables, eight bytes of data.
execute_process(COMMAND "${NM}" ${objects} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on the shapes")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(defined "")
set(undefined "")
foreach(line IN LISTS lines)
  if(line MATCHES "^ +U ([^ ]+)$")
    list(APPEND undefined "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[0-9a-f]+ [A-Za-z] ([^ ]+)$")
    list(APPEND defined "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES undefined)
list(REMOVE_ITEM undefined ${defined})
# A function stub does with its arguments what each discovered role implies
# (tests its first argument as a number, reads through it, fills the result
# slot x8), as the core's functions do, so that discovery's checks pass.
set(stubs "/* Stubs of the stand-in's C++ core. */\n")
foreach(symbol IN LISTS undefined)
  if(symbol MATCHES "^(s_|il2cpp_defaults$)")
    string(APPEND stubs ".bss\n.p2align 3\n.globl ${symbol}\n.hidden ${symbol}\n.type ${symbol}, %object\n"
                        "${symbol}:\n.zero 8\n.size ${symbol}, 8\n")
  else()
    string(APPEND stubs ".text\n.p2align 2\n.globl ${symbol}\n.hidden ${symbol}\n.type ${symbol}, %function\n"
                        "${symbol}:\ncmp w0, #0\nldr x9, [x0]\nstp xzr, xzr, [x8]\nret\n.size ${symbol}, 16\n")
  endif()
endforeach()
file(WRITE "${WORK}/core-stubs.s" "${stubs}")
execute_process(COMMAND "${CLANG}" --target=aarch64-linux-gnu -c "${WORK}/core-stubs.s" -o "${WORK}/core-stubs.o"
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot assemble the core's stubs: ${errors}")
endif()
# As the stand-in is linked: no relaxation, which would turn ADRP + ADD pairs
# into NOP + ADR.
execute_process(COMMAND "${LLD}" -shared --no-relax -z defs -o "${OUTPUT}" ${objects} "${WORK}/core-stubs.o"
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot link ${OUTPUT}: ${errors}")
endif()
