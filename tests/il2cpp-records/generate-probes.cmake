# Writes one probe per field of the device's layout table: a line
#   EMBERLINE_FIELD_PROBE(Record, path.to.field)
# for every row, and one EMBERLINE_RECORD(Record) for every record named, so
# that the test measures the records header at exactly the table's fields.
#
#   cmake -DTABLE=<layout.tsv> -DOUTPUT=<file> -P generate-probes.cmake

cmake_minimum_required(VERSION 3.25)

file(STRINGS "${TABLE}" rows)
set(probes "")
set(records "")
foreach(row IN LISTS rows)
  if(row MATCHES "^#" OR row STREQUAL "")
    continue()
  endif()
  if(NOT row MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\t([A-Za-z_][A-Za-z0-9_.]*)\t([0-9.]+)\t([0-9.]+|var)$")
    message(FATAL_ERROR "${TABLE}: not a row of record, field, offset and size: '${row}'")
  endif()
  set(record "${CMAKE_MATCH_1}")
  string(APPEND probes "EMBERLINE_FIELD_PROBE(${CMAKE_MATCH_1}, ${CMAKE_MATCH_2})\n")
  if(NOT record IN_LIST records)
    list(APPEND records "${record}")
  endif()
endforeach()
set(content "/* Generated from the device's layout table: do not edit. */\n${probes}")
foreach(record IN LISTS records)
  string(APPEND content "EMBERLINE_RECORD(${record})\n")
endforeach()
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
else()
  set(previous "")
endif()
if(NOT previous STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
