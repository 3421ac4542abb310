# One case of the emberline-preview tests: runs the program on a fresh device
# root in WORK and checks its output, its exit status and the settings file.
#
#   cmake -DPROGRAM=... -DEMULATOR=a|b|... -DCASE=... -DWORK=... -P run-preview.cmake

cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" emulator "${EMULATOR}")
set(files "${WORK}/sdcard/Android/data/com.beatgames.beatsaber/files")
set(config_dir "${files}/mod_cfgs")
set(config_file "${config_dir}/emberline.json")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${files}")

# run(ARGS...): sets out, err and status.
function(run)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "EMBERLINE_DEVICE_ROOT=${WORK}" ${emulator} "${PROGRAM}" ${ARGN}
                  WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  set(out "${output}" PARENT_SCOPE)
  set(err "${errors}" PARENT_SCOPE)
  set(status "${result}" PARENT_SCOPE)
endfunction()

function(fail what)
  message(FATAL_ERROR "${CASE}: ${what}\n--- stdout:\n${out}\n--- stderr:\n${err}\n--- status: ${status}")
endfunction()

function(expect_status expected)
  if(NOT status STREQUAL "${expected}")
    fail("exit status ${status}, expected ${expected}")
  endif()
endfunction()

function(expect_contains text needle)
  string(FIND "${text}" "${needle}" at)
  if(at EQUAL -1)
    fail("missing: ${needle}")
  endif()
endfunction()

function(expect_lacks text needle)
  string(FIND "${text}" "${needle}" at)
  if(NOT at EQUAL -1)
    fail("unexpected: ${needle}")
  endif()
endfunction()

# The number of matches of the regular expression `needle` (without a ";").
function(count_of text needle result)
  string(REGEX MATCHALL "${needle}" found "${text}")
  list(LENGTH found count)
  set(${result} ${count} PARENT_SCOPE)
endfunction()

set(default_file [=[{
    "Rainbows": true,
    "Fadeout": false,
    "Alpha": 1.0,
    "DiehpR": 1.0,
    "DiehpG": 0.0,
    "DiehpB": 0.0,
    "LowhpR": 1.0,
    "LowhpG": 0.0,
    "LowhpB": 0.0,
    "MidhpR": 0.0,
    "MidhpG": 1.0,
    "MidhpB": 0.0,
    "HighpR": 0.0,
    "HighpG": 1.0,
    "HighpB": 1.0,
    "DefhpR": 1.0,
    "DefhpG": 1.0,
    "DefhpB": 1.0
}]=])

if(CASE STREQUAL "csv")
  run(0 0.3 0.8 0.9 1)
  expect_status(0)
  set(expected [=[energy,r,g,b,a,fade
0,1,0,0,1,0
0.300000012,1,0.42810002,0.42810002,1,0
0.800000012,0.666599989,1,0.666599989,1,0
0.899999976,0.333300084,1,0.333300084,1,0
1,1,1,1,1,0
]=])
  if(NOT out STREQUAL expected)
    fail("wrong CSV")
  endif()
  # A first start: the file is created with the defaults, every setting named.
  file(READ "${config_file}" written)
  if(NOT written STREQUAL default_file)
    fail("settings file is not the defaults:\n${written}")
  endif()
  expect_contains("${err}" "Emberline: Loading configuration...")
  expect_contains("${err}" "Emberline: Saving configuration...")
  expect_contains("${err}" "Emberline: Done saving configuration!")
  count_of("${err}" "emberline-preview: setting \"[A-Za-z]+\" was missing or invalid" named)
  count_of("${err}" "its default was written" rewritten)
  if(NOT named EQUAL 18 OR NOT rewritten EQUAL 18)
    fail("${named} settings named, ${rewritten} rewritten, expected 18")
  endif()
  # The second start finds them all.
  run(0.5)
  expect_status(0)
  expect_contains("${err}" "Emberline: Loaded configuration!")
  expect_lacks("${err}" "missing or invalid")

elseif(CASE STREQUAL "wheel")
  run(--wheel)
  expect_status(0)
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  list(LENGTH lines count)
  if(NOT count EQUAL 257)
    fail("${count} lines, expected a header and 256 positions")
  endif()
  list(GET lines 0 header)
  list(GET lines 1 first)
  list(GET lines 2 second)
  list(GET lines 86 red)
  list(GET lines 171 blue)
  list(GET lines 256 last)
  foreach(pair IN ITEMS "header|pos,r,g,b" "first|0,0,1,0" "second|1,0.0117647061,0.988235295,0" "red|85,1,0,0"
                        "blue|170,0,0,1" "last|255,0,1,0")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 expected)
    if(NOT "${${name}}" STREQUAL "${expected}")
      fail("line ${name} is '${${name}}', expected '${expected}'")
    endif()
  endforeach()

elseif(CASE STREQUAL "named-setting")
  file(MAKE_DIRECTORY "${config_dir}")
  string(REPLACE "\"DiehpG\": 0.0" "\"DiehpG\": 1" faulty "${default_file}")
  file(WRITE "${config_file}" "${faulty}")
  run(0.1)
  expect_status(0)
  count_of("${err}" "was missing or invalid" named)
  if(NOT named EQUAL 1)
    fail("${named} settings named, expected only DiehpG")
  endif()
  expect_contains("${err}" "emberline-preview: setting \"DiehpG\" was missing or invalid; its default was written")
  if(NOT out STREQUAL "energy,r,g,b,a,fade\n0.100000001,1,0,0,1,0\n")
    fail("wrong CSV")
  endif()
  file(READ "${config_file}" written)
  if(NOT written STREQUAL default_file)
    fail("settings file not repaired:\n${written}")
  endif()

elseif(CASE STREQUAL "bad-arguments")
  foreach(arguments IN ITEMS "abc" "--foo" "0.5|nan" "-x" "--svg" "--svg|picture.svg|0.5|1e40" "1,5")
    string(REPLACE "|" ";" arguments "${arguments}")
    run(${arguments})
    expect_status(2)
    expect_contains("${err}" "emberline-preview: ")
    expect_contains("${err}" "--help")
    if(NOT out STREQUAL "")
      fail("printed something for ${arguments}")
    endif()
    if(EXISTS "${config_dir}" OR EXISTS "${WORK}/picture.svg")
      fail("wrote something for ${arguments}")
    endif()
  endforeach()
  run(--help)
  expect_status(0)
  expect_contains("${out}" "Usage: emberline-preview")
  if(EXISTS "${config_dir}")
    fail("--help wrote the settings")
  endif()

elseif(CASE STREQUAL "svg")
  run(--svg picture.svg)
  expect_status(0)
  file(READ "${WORK}/picture.svg" svg)
  string(FIND "${svg}" "<?xml" at)
  if(NOT at EQUAL 0)
    fail("not an XML document")
  endif()
  foreach(element IN ITEMS svg text g defs)
    count_of("${svg}" "<${element}[ >]" opened)
    count_of("${svg}" "</${element}>" closed)
    if(NOT opened EQUAL closed)
      fail("${opened} <${element}> but ${closed} </${element}>")
    endif()
  endforeach()
  count_of("${svg}" "<rect [^>]*fill=\"rgb" samples)
  if(samples LESS 756) # 500 energies and 256 wheel positions at least
    fail("only ${samples} coloured samples")
  endif()
  foreach(label IN ITEMS ">0.15<" ">0.5<" ">0.7<" ">1.0<" ">Diehp<" ">Lowhp<" ">Defhp<" ">Midhp<" ">rainbow<"
                         "Rainbow at full energy")
    expect_contains("${svg}" "${label}")
  endforeach()
  expect_lacks("${svg}" ">0.85<")
  # With the fade on, its limit is marked too.
  string(REPLACE "\"Fadeout\": false" "\"Fadeout\": true" fading "${default_file}")
  file(WRITE "${config_file}" "${fading}")
  run(--svg=picture.svg)
  expect_status(0)
  file(READ "${WORK}/picture.svg" svg)
  expect_contains("${svg}" ">0.85<")
  expect_contains("${svg}" "fading out")
  # A long device root, with a character XML must escape: the settings path is
  # shown whole and the picture stays well formed.
  string(REPEAT "d" 200 component)
  set(WORK "${WORK}/${component}/${component}&more")
  file(MAKE_DIRECTORY "${WORK}")
  run(--svg picture.svg)
  expect_status(0)
  file(READ "${WORK}/picture.svg" svg)
  string(REPLACE "&" "&amp;" shown "${WORK}")
  expect_contains("${svg}"
                  "Settings from ${shown}/sdcard/Android/data/com.beatgames.beatsaber/files/mod_cfgs/emberline.json</text>\n")
else()
  message(FATAL_ERROR "unknown case ${CASE}")
endif()
