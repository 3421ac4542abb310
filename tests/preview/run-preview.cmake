# One case of the emberline-preview tests: runs the program on a fresh device
# root in WORK and checks its output, its exit status and the settings file.
#
#   cmake -DPROGRAM=... -DEMULATOR=a|b|... -DCASE=... -DWORK=... -P run-preview.cmake

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../support/script-checks.cmake")

string(REPLACE "|" ";" emulator "${EMULATOR}")
set(files "${WORK}${kFilesDevicePath}")
set(config_file "${WORK}${kSettingsDevicePath}")
get_filename_component(config_dir "${config_file}" DIRECTORY)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${files}")

# run(ARGS...): runs the preview on the device in WORK; sets out, err and status.
function(run)
  run_program(preview ENV "EMBERLINE_DEVICE_ROOT=${WORK}" WORKING_DIRECTORY "${WORK}" TIMEOUT 120
              COMMAND ${emulator} "${PROGRAM}" ${ARGN})
  set(out "${preview_out}" PARENT_SCOPE)
  set(err "${preview_err}" PARENT_SCOPE)
  set(status "${preview_status}" PARENT_SCOPE)
endfunction()

function(expect_status expected)
  expect_equal("${CASE}: exit status" "${status}" "${expected}")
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
  expect_equal("CSV" "${out}" [=[energy,r,g,b,a,fade
0,1,0,0,1,0
0.300000012,1,0.42810002,0.42810002,1,0
0.800000012,0.666599989,1,0.666599989,1,0
0.899999976,0.333300084,1,0.333300084,1,0
1,1,1,1,1,0
]=])
  # A first start: the file is created with the defaults, every setting named.
  file(READ "${config_file}" written)
  expect_equal("the settings file" "${written}" "${default_file}")
  expect_contains("stderr" "${err}" "Emberline: Loading configuration...")
  expect_contains("stderr" "${err}" "Emberline: Saving configuration...")
  expect_contains("stderr" "${err}" "Emberline: Done saving configuration!")
  # Nothing was there to repair: no setting is named.
  expect_lacks("stderr" "${err}" "Configuration: Repair: ")
  # The second start finds them all.
  run(0.5)
  expect_status(0)
  expect_contains("stderr" "${err}" "Emberline: Loaded configuration!")
  expect_lacks("stderr" "${err}" "Configuration: ")

elseif(CASE STREQUAL "wheel")
  run(--wheel)
  expect_status(0)
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  list(LENGTH lines count)
  expect_equal("lines: a header and 256 positions" "${count}" 257)
  if(count EQUAL 257)
    foreach(pair IN ITEMS "0|pos,r,g,b" "1|0,0,1,0" "2|1,0.0117647061,0.988235295,0" "86|85,1,0,0" "171|170,0,0,1"
                          "256|255,0,1,0")
      string(REPLACE "|" ";" pair "${pair}")
      list(GET pair 0 index)
      list(GET pair 1 expected)
      list(GET lines ${index} line)
      expect_equal("line ${index}" "${line}" "${expected}")
    endforeach()
  endif()

elseif(CASE STREQUAL "named-setting")
  file(MAKE_DIRECTORY "${config_dir}")
  string(REPLACE "\"DiehpG\": 0.0" "\"DiehpG\": 1" faulty "${default_file}")
  file(WRITE "${config_file}" "${faulty}")
  run(0.1)
  expect_status(0)
  count_matches("${err}" "Configuration: Repair: " named)
  expect_equal("settings named (DiehpG only)" "${named}" 1)
  expect_contains("stderr" "${err}" "Configuration: Repair: ${config_file}: \"DiehpG\" is 1, an integer (numbers need a fraction or an exponent, such as 1.0): its default 0.0 is used\n")
  expect_equal("CSV" "${out}" "energy,r,g,b,a,fade\n0.100000001,1,0,0,1,0\n")
  file(READ "${config_file}" written)
  expect_equal("the repaired settings file" "${written}" "${default_file}")
  file(READ "${config_file}.bad" kept)
  expect_equal("the file as it was, kept" "${kept}" "${faulty}")

# --settings FILE: a settings file at any path, read and repaired the same
# way; the picture says where the settings came from, or that there was none.
elseif(CASE STREQUAL "settings-file")
  set(copy "${WORK}/copy of emberline.json")
  string(REPLACE "\"Rainbows\": true" "\"Rainbows\": false" no_rainbow "${default_file}")
  string(REPLACE "\"DefhpB\": 1.0\n" "\"DefhpB\": 1.0,\n" typo "${no_rainbow}")
  file(WRITE "${copy}" "${no_rainbow}")
  run(--settings "${copy}" 1 --svg picture.svg)
  expect_status(0)
  expect_equal("CSV from the copy" "${out}" "energy,r,g,b,a,fade\n1,0,1,1,1,0\n")
  expect_contains("stderr" "${err}" "Emberline: Loaded configuration!")
  file(READ "${WORK}/picture.svg" svg)
  expect_contains("picture" "${svg}" ">Settings from ${copy}</text>")
  expect("the device's settings are not touched" NOT EXISTS "${config_dir}")
  file(WRITE "${copy}" "${typo}")
  run(--settings=${copy} 1)
  expect_contains("stderr" "${err}" "Configuration: Load: ${copy} is not valid JSON: at line 20, column 1 (byte offset 350): Missing a name for object member. Every setting takes its default.\n")
  expect_equal("CSV, the defaults" "${out}" "energy,r,g,b,a,fade\n1,1,1,1,1,0\n")
  file(READ "${copy}.bad" kept)
  expect_equal("the copy as it was, kept" "${kept}" "${typo}")
  file(READ "${copy}" repaired)
  expect_equal("the repaired copy" "${repaired}" "${default_file}")
  run(--settings "${WORK}/new.json" --svg picture.svg)
  expect_status(0)
  file(READ "${WORK}/picture.svg" svg)
  expect_contains("picture without a file" "${svg}" ">Settings: defaults (no settings file)</text>")
  file(READ "${WORK}/new.json" created)
  expect_equal("the new settings file" "${created}" "${default_file}")
  run(--settings "${copy}" --svg "${copy}")
  expect_status(2)
  expect_contains("the picture is the settings file" "${err}" "is the settings file ${copy}")

elseif(CASE STREQUAL "bad-arguments")
  foreach(arguments IN ITEMS "abc" "--foo" "0.5|nan" "-x" "--svg" "--svg|picture.svg|0.5|1e40" "1,5" "1.5" "-0.1"
                             "0.5|1.0001" "--settings")
    string(REPLACE "|" ";" arguments "${arguments}")
    run(${arguments})
    expect_status(2)
    expect_contains("stderr (${arguments})" "${err}" "emberline-preview: ")
    expect_contains("stderr (${arguments})" "${err}" "--help")
    expect_equal("stdout (${arguments})" "${out}" "")
    expect("nothing written for ${arguments}" NOT EXISTS "${config_dir}" AND NOT EXISTS "${WORK}/picture.svg")
  endforeach()
  run(1.5)
  expect_contains("stderr (1.5)" "${err}" "emberline-preview: the energy \"1.5\" is outside 0 to 1 (1 is full)\n")
  # No arguments: the usage, as a bad command line.
  run()
  expect_status(2)
  expect_contains("stderr (no arguments)" "${err}" "Usage: emberline-preview")
  expect_equal("stdout (no arguments)" "${out}" "")
  expect("no arguments writes no settings" NOT EXISTS "${config_dir}")
  run(--help)
  expect_status(0)
  expect_contains("stdout" "${out}" "Usage: emberline-preview")
  expect("--help writes no settings" NOT EXISTS "${config_dir}")

elseif(CASE STREQUAL "svg")
  run(--svg picture.svg)
  expect_status(0)
  file(READ "${WORK}/picture.svg" svg)
  expect_match("an XML document" "${svg}" "^<\\?xml")
  foreach(element IN ITEMS svg text g defs)
    count_matches("${svg}" "<${element}[ >]" opened)
    count_matches("${svg}" "</${element}>" closed)
    expect_equal("</${element}> for each <${element}>" "${closed}" "${opened}")
  endforeach()
  count_matches("${svg}" "<rect [^>]*fill=\"rgb" samples)
  expect("500 energies and 256 wheel positions at least, got ${samples}" samples GREATER_EQUAL 756)
  foreach(label IN ITEMS ">0.15<" ">0.5<" ">0.7<" ">1.0<" ">Diehp<" ">Lowhp<" ">Defhp<" ">Midhp<" ">rainbow<"
                         "Rainbow at full energy")
    expect_contains("picture" "${svg}" "${label}")
  endforeach()
  expect_lacks("picture" "${svg}" ">0.85<")
  # With the fade on, its limit is marked too.
  string(REPLACE "\"Fadeout\": false" "\"Fadeout\": true" fading "${default_file}")
  file(WRITE "${config_file}" "${fading}")
  run(--svg=picture.svg)
  expect_status(0)
  file(READ "${WORK}/picture.svg" svg)
  expect_contains("picture with the fade" "${svg}" ">0.85<")
  expect_contains("picture with the fade" "${svg}" "fading out")
  # A long device root, with a character XML must escape: the settings path is
  # shown whole and the picture stays well formed.
  string(REPEAT "d" 200 component)
  set(WORK "${WORK}/${component}/${component}&more")
  get_filename_component(long_config_dir "${WORK}${kSettingsDevicePath}" DIRECTORY)
  file(MAKE_DIRECTORY "${long_config_dir}")
  file(WRITE "${WORK}${kSettingsDevicePath}" "${default_file}")
  run(--svg picture.svg)
  expect_status(0)
  file(READ "${WORK}/picture.svg" svg)
  string(REPLACE "&" "&amp;" shown "${WORK}")
  expect_contains("picture under a long root" "${svg}" "Settings from ${shown}${kSettingsDevicePath}</text>\n")

# Where a picture may not go: it is refused before the settings file is read
# or repaired, and an old picture is replaced whole.
elseif(CASE STREQUAL "pictures")
  file(CREATE_LINK "${config_file}" "${WORK}/link-to-settings.json" SYMBOLIC)
  foreach(picture IN ITEMS "${config_file}" "sdcard/Android/data/com.beatgames.beatsaber/files/mod_cfgs/emberline.json"
                           "${config_dir}/../mod_cfgs/emberline.json" "link-to-settings.json")
    run(--svg "${picture}" 0.5)
    expect_status(2)
    expect_contains("stderr (${picture})" "${err}" "emberline-preview: the picture \"${picture}\" is the settings file ")
    expect_equal("stdout (${picture})" "${out}" "")
    expect("nothing written for ${picture}" NOT EXISTS "${config_dir}")
  endforeach()
  # The settings file as it stands, under another name.
  file(MAKE_DIRECTORY "${config_dir}")
  file(WRITE "${config_file}" "${default_file}")
  run(--svg link-to-settings.json)
  expect_status(2)
  file(READ "${config_file}" kept)
  expect_equal("the settings file" "${kept}" "${default_file}")
  file(REMOVE_RECURSE "${config_dir}")

  execute_process(COMMAND mkfifo "${WORK}/pipe.svg")
  file(MAKE_DIRECTORY "${WORK}/folder.svg")
  foreach(picture IN ITEMS "missing/picture.svg" "folder.svg" "pipe.svg")
    run(--svg "${picture}")
    expect_status(1)
    expect_contains("stderr (${picture})" "${err}" "emberline-preview: cannot write the picture to ${picture}: ")
    expect("no settings folder for ${picture}" NOT EXISTS "${config_dir}")
  endforeach()
  file_type("${WORK}/pipe.svg" type)
  expect_equal("the FIFO" "${type}" "fifo")

  file(WRITE "${WORK}/picture.svg" "an old picture")
  run(--svg picture.svg)
  expect_status(0)
  file(READ "${WORK}/picture.svg" svg)
  expect_match("the new picture" "${svg}" "^<\\?xml.*</svg>\n$")
  file(GLOB left "${WORK}/picture.svg?*")
  expect_equal("files left beside the picture" "${left}" "")

# A settings path that is no regular file: the preview neither waits for it
# nor writes it, and uses the defaults.
elseif(CASE STREQUAL "special-files")
  file(MAKE_DIRECTORY "${config_dir}")
  execute_process(COMMAND mkfifo "${WORK}/pipe")
  foreach(kind IN ITEMS "a FIFO" "a link to a FIFO" "a directory")
    file(REMOVE_RECURSE "${config_file}")
    if(kind STREQUAL "a FIFO")
      execute_process(COMMAND mkfifo "${config_file}")
      set(expected_type "fifo")
    elseif(kind STREQUAL "a link to a FIFO")
      file(CREATE_LINK "${WORK}/pipe" "${config_file}" SYMBOLIC)
      set(expected_type "symbolic link")
    else()
      file(MAKE_DIRECTORY "${config_file}")
      set(expected_type "directory")
    endif()
    run(0.5)
    expect_status(0)
    expect_equal("CSV (${kind})" "${out}" "energy,r,g,b,a,fade\n0.5,1,1,1,1,0\n")
    if(kind STREQUAL "a directory")
      set(what "a directory")
    else()
      set(what "a FIFO")
    endif()
    expect_contains("stderr (${kind})" "${err}" "Configuration: Load: ${config_file} is ${what}, not a regular file: it is not read, and every setting takes its default\n")
    expect_contains("stderr (${kind})" "${err}" "Configuration: Write: cannot write ${config_file}: it is ${what}\n")
    expect_lacks("stderr (${kind})" "${err}" "Done saving configuration!")
    file_type("${config_file}" type)
    expect_equal("the settings path (${kind})" "${type}" "${expected_type}")
    file(GLOB left "${config_dir}/*")
    expect_equal("files in the settings folder (${kind})" "${left}" "${config_file}")
  endforeach()
  file_type("${WORK}/pipe" type)
  expect_equal("the linked FIFO" "${type}" "fifo")

else()
  message(FATAL_ERROR "unknown case ${CASE}")
endif()
