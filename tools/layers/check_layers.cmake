# Checks that the include graph between components follows tools/layers/allowed.txt, and that
# every function a header declares with a tl::expected result is [[nodiscard]], so no caller
# drops an error unseen.
#
#   cmake -DROOT=<source dir> [-DALLOWED=<edges file>] -P tools/layers/check_layers.cmake
#
# A file belongs to the component whose folder holds it: bv-x/src and bv-x/include are its
# production code, bv-x/testing its test-support library, bv-x/tests its tests. An include of
# "bv_y/..." uses component bv-y; an include of "bv_y/testing/..." uses bv-y's test support.
# Production code may use its own component and those it may reach through the allowed edges;
# test support and tests may also use the test support of those components. Every violation is
# listed with its file and include line, and the check fails if there is any. A declaration is a
# header line that starts (after static, virtual, inline, constexpr or explicit) with
# tl::expected<...> and a name with its opening parenthesis; [[nodiscard]] stands before it on
# the same line. A friend declaration is left out: the compiler ignores an attribute there, the
# function's own declaration carries it.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "check_layers: pass -DROOT=<source dir>")
endif()

if(NOT ALLOWED)
  set(ALLOWED "${ROOT}/tools/layers/allowed.txt")
endif()

# Read the allowed direct edges.
file(STRINGS "${ALLOWED}" lines)
set(components "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^(bv-[a-z]+):(.*)$")
    message(FATAL_ERROR "check_layers: allowed.txt: cannot read line \"${line}\"")
  endif()
  set(comp "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" deps)
  separate_arguments(deps UNIX_COMMAND "${deps}")
  list(APPEND components ${comp})
  set(direct_${comp} ${deps})
endforeach()

# Reachable sets (the component itself included), by a simple fixed-point walk.
foreach(comp IN LISTS components)
  set(reach ${comp})
  set(frontier ${comp})
  while(frontier)
    list(POP_FRONT frontier cur)
    foreach(dep IN LISTS direct_${cur})
      if(NOT dep IN_LIST components)
        message(FATAL_ERROR "check_layers: allowed.txt: ${cur} names unknown component ${dep}")
      endif()
      if(NOT dep IN_LIST reach)
        list(APPEND reach ${dep})
        list(APPEND frontier ${dep})
      endif()
    endforeach()
  endwhile()
  set(reach_${comp} ${reach})
endforeach()

# Every component folder on disk must be listed, so a new one cannot slip past the check.
file(GLOB dirs LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/bv-*")
foreach(dir IN LISTS dirs)
  if(IS_DIRECTORY "${ROOT}/${dir}" AND NOT dir IN_LIST components)
    message(FATAL_ERROR "check_layers: component folder ${dir} is not listed in ${ALLOWED}")
  endif()
endforeach()

set(violations 0)
set(report "")
foreach(comp IN LISTS components)
  foreach(part src include testing tests)
    file(GLOB_RECURSE files "${ROOT}/${comp}/${part}/*.cpp" "${ROOT}/${comp}/${part}/*.hpp"
         "${ROOT}/${comp}/${part}/*.h")
    foreach(f IN LISTS files)
      file(STRINGS "${f}" incs REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]bv_[a-z]+/")
      file(RELATIVE_PATH rel "${ROOT}" "${f}")
      foreach(inc IN LISTS incs)
        string(REGEX MATCH "[<\"](bv_[a-z]+)/([^>\"]*)" _ "${inc}")
        set(used_lib "${CMAKE_MATCH_1}")
        set(path "${CMAKE_MATCH_2}")
        string(REPLACE "bv_" "bv-" used "${used_lib}")
        set(testing_use FALSE)
        if(path MATCHES "^testing/")
          set(testing_use TRUE)
        endif()
        set(why "")
        if(NOT used IN_LIST components)
          set(why "unknown component ${used}")
        elseif(NOT used IN_LIST reach_${comp})
          set(why "${comp} may not use ${used}")
        elseif(testing_use AND (part STREQUAL "src" OR part STREQUAL "include"))
          set(why "production code may not use test support")
        endif()
        if(why)
          string(STRIP "${inc}" inc)
          string(APPEND report "  ${rel}: ${inc}: ${why}\n")
          math(EXPR violations "${violations} + 1")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

set(undiscarded 0)
set(undiscarded_report "")
set(declaration "^[ \t]*((static|virtual|inline|constexpr|explicit)[ \t]+)*tl::expected<.*[A-Za-z_0-9][ \t]*\\(")
foreach(comp IN LISTS components)
  foreach(part src include testing tests)
    file(GLOB_RECURSE headers "${ROOT}/${comp}/${part}/*.hpp" "${ROOT}/${comp}/${part}/*.h")
    foreach(f IN LISTS headers)
      file(STRINGS "${f}" decls REGEX "${declaration}")
      file(RELATIVE_PATH rel "${ROOT}" "${f}")
      # A line with a ";" comes back as several list items; only its start can match again.
      foreach(decl IN LISTS decls)
        if(decl MATCHES "${declaration}")
          string(STRIP "${decl}" decl)
          string(APPEND undiscarded_report "  ${rel}: ${decl}\n")
          math(EXPR undiscarded "${undiscarded} + 1")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

set(failures "")
if(violations GREATER 0)
  string(APPEND failures "${violations} include(s) break the component layers:\n${report}")
endif()
if(undiscarded GREATER 0)
  string(APPEND failures
         "${undiscarded} function(s) returning tl::expected lack [[nodiscard]]:\n${undiscarded_report}")
endif()
if(failures)
  message(FATAL_ERROR "check_layers: ${failures}")
endif()
message(STATUS "check_layers: the include graph follows ${ALLOWED}; every tl::expected result is [[nodiscard]]")
