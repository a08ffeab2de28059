# Checks that the include graph between components follows tools/layers/allowed.txt, and that
# every function with a tl::expected result is [[nodiscard]], so no caller drops an error unseen.
#
#   cmake -DROOT=<source dir> [-DALLOWED=<edges file>] -P tools/layers/check_layers.cmake
#
# A file belongs to the component whose folder holds it: bv-x/src and bv-x/include are its
# production code, bv-x/testing its test-support library, bv-x/tests its tests. An include of
# "bv_y/..." uses component bv-y; an include of "bv_y/testing/..." uses bv-y's test support.
# Production code may use its own component and those it may reach through the allowed edges;
# test support and tests may also use the test support of those components. Every violation is
# listed with its file and include line, and the check fails if there is any.
#
# A result type is tl::expected<...> or an alias of it: the aliases are read from the headers
# (and, for a source file's own functions, from that file), so a new alias needs no list here. A
# declaration is a line that starts (after static, virtual, inline, constexpr or explicit) with a
# result type and a name with its opening parenthesis; [[nodiscard]] stands before it on the same
# line. Every declaration in a header needs it; in a source file, the definitions of the file's
# own functions do (a member defined out of its class, or a function a header declares with the
# attribute, has it from there). A friend declaration is left out: the compiler ignores an
# attribute there, the function's own declaration carries it.
#
# The degrees-to-radians factor has one home, bv_base::angle::kDegToRad: its literal
# (0.017453292) anywhere outside bv-base is listed too, since a second copy can drift from the
# one the simulation depends on bit for bit.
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

# The names that stand for a tl::expected: every alias a header declares of tl::expected or of
# another such alias ("template <class T> using Result = tl::expected<T, Error>;", "using
# Result = bytes::Result<T>;"), collected until no new name turns up. A source file adds its own
# aliases for its own functions.
set(alias_line "^[ \t]*using[ \t]+([A-Za-z_0-9]+)[ \t]*=[ \t]*(typename[ \t]+)?(::)?(([A-Za-z_0-9]+::)*([A-Za-z_0-9]+))[ \t]*<")
macro(collect_aliases lines names)
  set(collect_grew TRUE)
  while(collect_grew)
    set(collect_grew FALSE)
    foreach(line IN LISTS ${lines})
      if(line MATCHES "${alias_line}")
        set(alias_name "${CMAKE_MATCH_1}")
        if((CMAKE_MATCH_4 STREQUAL "tl::expected" OR CMAKE_MATCH_6 IN_LIST ${names})
           AND NOT alias_name IN_LIST ${names})
          list(APPEND ${names} "${alias_name}")
          set(collect_grew TRUE)
        endif()
      endif()
    endforeach()
  endwhile()
endmacro()

set(all_headers "")
set(all_sources "")
foreach(comp IN LISTS components)
  foreach(part src include testing tests)
    file(GLOB_RECURSE headers "${ROOT}/${comp}/${part}/*.hpp" "${ROOT}/${comp}/${part}/*.h")
    file(GLOB_RECURSE sources "${ROOT}/${comp}/${part}/*.cpp")
    list(APPEND all_headers ${headers})
    list(APPEND all_sources ${sources})
  endforeach()
endforeach()

set(header_using "")
foreach(f IN LISTS all_headers)
  file(STRINGS "${f}" usings REGEX "${alias_line}")
  list(APPEND header_using ${usings})
endforeach()
set(aliases "")
collect_aliases(header_using aliases)

# A declaration starts (after static, virtual, inline, constexpr or explicit) with the result
# type, tl::expected<...> or one of the aliases with or without its arguments, then the function's
# name and its opening parenthesis; [[nodiscard]] stands before it on the same line.
macro(declaration_regex names out)
  string(JOIN "|" alias_names expected ${${names}})
  set(${out} "^[ \t]*((static|virtual|inline|constexpr|explicit)[ \t]+)*(::)?([A-Za-z_0-9]+::)*(${alias_names})(<.*[A-Za-z_0-9]|[ \t]+[A-Za-z_0-9_~]+)[ \t]*\\(")
endmacro()
declaration_regex(aliases declaration)

# The function's name in a declaration: the word before its first "(".
macro(declared_name line out)
  string(REGEX MATCH "^[^(]*" declared_head "${line}")
  string(REGEX MATCH "[A-Za-z_0-9~]+[ \t]*$" ${out} "${declared_head}")
  string(STRIP "${${out}}" ${out})
endmacro()

# Headers: every declaration. The names declared with the attribute are kept, so that a source
# file's definition of a declared function (which has the header's attribute) is not asked for it.
set(undiscarded 0)
set(undiscarded_report "")
set(declared_names "")
foreach(f IN LISTS all_headers)
  file(STRINGS "${f}" decls REGEX "${declaration}")
  file(STRINGS "${f}" marked REGEX "^[ \t]*\\[\\[nodiscard\\]\\]")
  file(RELATIVE_PATH rel "${ROOT}" "${f}")
  # A line with a ";" comes back as several list items; only its start can match again.
  foreach(decl IN LISTS decls)
    if(decl MATCHES "${declaration}")
      string(STRIP "${decl}" decl)
      string(APPEND undiscarded_report "  ${rel}: ${decl}\n")
      math(EXPR undiscarded "${undiscarded} + 1")
    endif()
  endforeach()
  foreach(line IN LISTS marked)
    string(REGEX REPLACE "^[ \t]*\\[\\[nodiscard\\]\\]" "" line "${line}")
    if(line MATCHES "${declaration}")
      declared_name("${line}" name)
      list(APPEND declared_names "${name}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES declared_names)

# Sources: a function of the file's own (one that no header declares, not a member defined out of
# its class) has the attribute on its definition. A source file adds its own aliases, and a type
# it defines hides an alias of the same name.
foreach(f IN LISTS all_sources)
  file(STRINGS "${f}" usings REGEX "${alias_line}")
  file(STRINGS "${f}" types REGEX "^[ \t]*(struct|class)[ \t]+[A-Za-z_0-9]+")
  set(file_aliases ${aliases})
  foreach(type IN LISTS types)
    string(REGEX MATCH "^[ \t]*(struct|class)[ \t]+([A-Za-z_0-9]+)" _ "${type}")
    list(REMOVE_ITEM file_aliases "${CMAKE_MATCH_2}")
  endforeach()
  collect_aliases(usings file_aliases)
  declaration_regex(file_aliases file_declaration)
  file(STRINGS "${f}" decls REGEX "${file_declaration}")
  file(RELATIVE_PATH rel "${ROOT}" "${f}")
  foreach(decl IN LISTS decls)
    if(NOT decl MATCHES "${file_declaration}")
      continue()
    endif()
    string(REGEX MATCH "^[^(]*" head "${decl}")
    declared_name("${decl}" name)
    if(head MATCHES "::[A-Za-z_0-9~]+[ \t]*$" OR name IN_LIST declared_names)
      continue()
    endif()
    string(STRIP "${decl}" decl)
    string(APPEND undiscarded_report "  ${rel}: ${decl}\n")
    math(EXPR undiscarded "${undiscarded} + 1")
  endforeach()
endforeach()

# The degrees-to-radians literal outside bv-base.
set(degrees 0)
set(degrees_report "")
foreach(f IN LISTS all_headers all_sources)
  file(RELATIVE_PATH rel "${ROOT}" "${f}")
  if(rel MATCHES "^bv-base/")
    continue()
  endif()
  file(STRINGS "${f}" uses REGEX "0\\.017453292")
  # A line with a ";" comes back as several list items; only the pieces with the literal count.
  foreach(line IN LISTS uses)
    if(NOT line MATCHES "0\\.017453292")
      continue()
    endif()
    string(STRIP "${line}" line)
    string(APPEND degrees_report "  ${rel}: ${line}\n")
    math(EXPR degrees "${degrees} + 1")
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
if(degrees GREATER 0)
  string(APPEND failures
         "${degrees} use(s) of the degrees-to-radians literal outside bv-base (use bv_base::angle::kDegToRad):\n${degrees_report}")
endif()
if(failures)
  message(FATAL_ERROR "check_layers: ${failures}")
endif()
message(STATUS "check_layers: the include graph follows ${ALLOWED}; every tl::expected result is [[nodiscard]]; "
               "the degrees literal is only in bv-base")
