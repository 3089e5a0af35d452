# The build date and time baked into the program. They must stay the same
# for as long as the sources do: a stamp taken anew at every configure
# changes the generated version header each time and rebuilds everything
# that includes it, even on an unchanged tree.
#
# The moment used, in seconds since 1970, as UTC:
#   1. SOURCE_DATE_EPOCH when the environment sets it (reproducible builds);
#   2. otherwise the committer date of the last commit, when the sources are
#      a git work tree;
#   3. otherwise the moment this build tree was first configured.

# Sets OUT to the moment of rules 1 and 2, or to "" when neither applies.
function(lorimel_source_epoch out source_dir)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${out} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  set(epoch "")
  find_program(LORIMEL_GIT git)
  if(LORIMEL_GIT)
    execute_process(COMMAND "${LORIMEL_GIT}" -C "${source_dir}" log -1 --format=%ct
                    OUTPUT_VARIABLE commit_time RESULT_VARIABLE status
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(epoch "${commit_time}")
    endif()
  endif()
  set(${out} "${epoch}" PARENT_SCOPE)
endfunction()

# Sets DATE_OUT ("YYYY-MM-DD") and TIME_OUT ("HH:MM:SS") from EPOCH, in UTC.
function(lorimel_format_epoch epoch date_out time_out)
  # string(TIMESTAMP) reads the moment from SOURCE_DATE_EPOCH only.
  set(had_epoch FALSE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(had_epoch TRUE)
    set(saved "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  string(TIMESTAMP date "%Y-%m-%d" UTC)
  string(TIMESTAMP time "%H:%M:%S" UTC)
  if(had_epoch)
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${date_out} "${date}" PARENT_SCOPE)
  set(${time_out} "${time}" PARENT_SCOPE)
endfunction()

# Sets DATE_OUT and TIME_OUT for this build tree of the sources in
# SOURCE_DIR by the three rules above.
function(lorimel_build_stamp date_out time_out source_dir)
  lorimel_source_epoch(epoch "${source_dir}")
  # A new commit (or a checkout) moves HEAD; configure again then, so the
  # stamp follows the sources without a configure on every build.
  if(LORIMEL_GIT AND NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND "${LORIMEL_GIT}" -C "${source_dir}" rev-parse --absolute-git-dir
                    OUTPUT_VARIABLE git_dir RESULT_VARIABLE status
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(status EQUAL 0)
      foreach(moved HEAD logs/HEAD)
        if(EXISTS "${git_dir}/${moved}")
          set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/${moved}")
        endif()
      endforeach()
    endif()
  endif()
  if(epoch STREQUAL "")
    if(NOT DEFINED LORIMEL_FIRST_CONFIGURE_EPOCH)
      string(TIMESTAMP now "%s" UTC)
      set(LORIMEL_FIRST_CONFIGURE_EPOCH "${now}" CACHE INTERNAL "When this build tree was first configured")
    endif()
    set(epoch "${LORIMEL_FIRST_CONFIGURE_EPOCH}")
  endif()
  lorimel_format_epoch("${epoch}" date time)
  set(${date_out} "${date}" PARENT_SCOPE)
  set(${time_out} "${time}" PARENT_SCOPE)
endfunction()
