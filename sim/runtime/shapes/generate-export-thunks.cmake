# Writes the list of generated export thunks: one "export_thunk <entry>" line
# per IL2CPP_API line of the runtime's interface list, in the list's order.
#
#   cmake -DAPI_LIST=<il2cpp-api-list.hpp> -DOUTPUT=<file> -P generate-export-thunks.cmake
#
# The list is C++ (it includes the records header), so the assembly cannot
# include it directly; the entry names are read from its text instead.

file(READ "${API_LIST}" text)
# Comments and preprocessor lines mention IL2CPP_API without being entries.
string(REGEX REPLACE "//[^\n]*" "" text "${text}")
string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" text "${text}")

string(REGEX MATCHALL "IL2CPP_API" uses "${text}")
string(REGEX MATCHALL "IL2CPP_API[ \t\r\n]*\\([^,()]*,[ \t\r\n]*[A-Za-z_][A-Za-z0-9_]*[ \t\r\n]*," entries "${text}")
list(LENGTH uses use_count)
list(LENGTH entries entry_count)
if(NOT use_count EQUAL entry_count OR entry_count EQUAL 0)
  message(FATAL_ERROR "${API_LIST}: ${use_count} IL2CPP_API lines, but ${entry_count} of the form "
                      "IL2CPP_API(return type, entry, (parameters))")
endif()

get_filename_component(list_name "${API_LIST}" NAME)
set(content "/* Generated from ${list_name}: do not edit. */\n")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^.*,[ \t\r\n]*([A-Za-z_][A-Za-z0-9_]*)[ \t\r\n]*,$" "\\1" name "${entry}")
  string(APPEND content "export_thunk ${name}\n")
endforeach()

# Rewritten only when it changes, so that an edit to the list's comments
# leaves the exports as they are.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
else()
  set(previous "")
endif()
if(NOT previous STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
