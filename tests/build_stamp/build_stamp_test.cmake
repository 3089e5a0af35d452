# Configures a small probe project the way the project takes its build stamp,
# over a git work tree with a commit of a known date and over a plain folder.
# Run with -DLORIMEL_SOURCE_DIR= -DPROBE_DIR= -DWORK_DIR= -DGENERATOR=.
cmake_minimum_required(VERSION 3.25)

find_program(GIT git REQUIRED)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/repo" "${WORK_DIR}/plain")
unset(ENV{SOURCE_DATE_EPOCH})
# A git of the caller's must not redirect ours.
unset(ENV{GIT_DIR})
unset(ENV{GIT_WORK_TREE})
# The work folder sits inside our own clone; "plain" must not be part of it.
set(ENV{GIT_CEILING_DIRECTORIES} "${WORK_DIR}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed: ${err}")
  endif()
endfunction()

function(commit message epoch)
  set(ENV{GIT_COMMITTER_DATE} "@${epoch} +0100")
  set(ENV{GIT_AUTHOR_DATE} "@${epoch} +0100")
  file(APPEND "${WORK_DIR}/repo/file.txt" "${message}\n")
  run("${GIT}" -C "${WORK_DIR}/repo" add file.txt)
  run("${GIT}" -C "${WORK_DIR}/repo" -c user.name=Probe -c user.email=probe@example.invalid
      -c commit.gpgsign=false commit -q -m "${message}")
endfunction()

function(stamp_of build source out)
  run("${CMAKE_COMMAND}" -S "${PROBE_DIR}" -B "${build}" -G "${GENERATOR}"
      "-DLORIMEL_SOURCE_DIR=${LORIMEL_SOURCE_DIR}" "-DSTAMP_SOURCE=${source}")
  file(READ "${build}/stamp.txt" text)
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(expect what actual expected)
  if(NOT actual STREQUAL expected)
    message(SEND_ERROR "${what}: got \"${actual}\", expected \"${expected}\"")
  endif()
endfunction()

run("${GIT}" init -q "${WORK_DIR}/repo")
commit(first 1700000000)

# A git work tree: the last commit's date, in UTC, at every configure.
stamp_of("${WORK_DIR}/b1" "${WORK_DIR}/repo" first)
expect("last commit" "${first}" "2023-11-14 22:13:20")
execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1.1)
file(APPEND "${WORK_DIR}/repo/file.txt" "an uncommitted change\n")
stamp_of("${WORK_DIR}/b1" "${WORK_DIR}/repo" again)
expect("configured again" "${again}" "${first}")

# A new commit configures the tree again by itself and moves the stamp.
commit(second 1700003600)
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/b1")
file(READ "${WORK_DIR}/b1/stamp.txt" moved)
string(STRIP "${moved}" moved)
expect("after a new commit" "${moved}" "2023-11-14 23:13:20")

# Not a work tree: the first configure's moment, kept.
stamp_of("${WORK_DIR}/b2" "${WORK_DIR}/plain" plain1)
execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1.1)
stamp_of("${WORK_DIR}/b2" "${WORK_DIR}/plain" plain2)
expect("plain folder configured again" "${plain2}" "${plain1}")

# SOURCE_DATE_EPOCH wins over everything.
set(ENV{SOURCE_DATE_EPOCH} 86399)
stamp_of("${WORK_DIR}/b3" "${WORK_DIR}/repo" fixed)
expect("SOURCE_DATE_EPOCH" "${fixed}" "1970-01-01 23:59:59")
