# Helpers shared by every component.
#
# bv_component(NAME bv_assets DEPS fmt::fmt ...)
#   A static library from src/**/*.cpp with include/ as its public headers, and, when tests
#   are on, one GoogleTest binary NAME_tests from tests/**/*.cpp registered with ctest as
#   BV_TEST_SHARDS shards (NAME_tests.0, NAME_tests.1, ...).
#   TEST_DEPS lists what only the tests link, such as the test-support libraries of lower
#   components; DEPS may never hold one.
function(bv_component)
  cmake_parse_arguments(BV "" "NAME" "DEPS;TEST_DEPS" ${ARGN})
  foreach(dep ${BV_DEPS})
    if(dep MATCHES "_testing$")
      message(FATAL_ERROR "${BV_NAME}: production code may not link the test-support library ${dep}")
    endif()
  endforeach()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/src/main\\.cpp$")
  if(srcs)
    add_library(${BV_NAME} STATIC ${srcs})
    target_include_directories(${BV_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                               PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${BV_NAME} PUBLIC ${BV_DEPS} fmt::fmt Threads::Threads)
  else()
    add_library(${BV_NAME} INTERFACE)
    target_include_directories(${BV_NAME} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${BV_NAME} INTERFACE ${BV_DEPS} fmt::fmt Threads::Threads)
  endif()
  if(BV_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${BV_NAME}_tests ${tests})
      target_include_directories(${BV_NAME}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                 ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_link_libraries(${BV_NAME}_tests PRIVATE ${BV_NAME} ${BV_TEST_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
      target_compile_definitions(${BV_NAME}_tests PRIVATE
        BV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      # The tests' own code is compiled without optimisation: it is not what they measure, and it
      # halves their compile time. The libraries under test keep the build's optimisation.
      target_compile_options(${BV_NAME}_tests PRIVATE -O0)
      # The binary runs in a few shards rather than one process per test: starting a sanitized
      # test binary costs far more than most of its tests, and the shards keep ctest's
      # parallelism on machines with many cores.
      math(EXPR last "${BV_TEST_SHARDS} - 1")
      foreach(shard RANGE ${last})
        add_test(NAME ${BV_NAME}_tests.${shard} COMMAND ${BV_NAME}_tests --gtest_brief=1)
        set_tests_properties(${BV_NAME}_tests.${shard} PROPERTIES ENVIRONMENT
          "SDL_AUDIODRIVER=dummy;GTEST_TOTAL_SHARDS=${BV_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
      endforeach()
    endif()
  endif()
endfunction()

# bv_testing(NAME bv_assets DEPS bv_other_testing ...)
#   The component's test-support library NAME_testing: fixture writers, fakes and builders that
#   the tests of this and higher components share, in namespace bv_assets::testing. Sources are
#   testing/src/**/*.cpp, public headers testing/include/ (bv_assets/testing/dts_writer.hpp is
#   testing/include/bv_assets/testing/dts_writer.hpp). It links the component and DEPS
#   (test-support libraries of lower components). It does not use GoogleTest, so benchmarks and
#   fuzz targets may link it too, and it is built only for the targets that link it. The
#   component's own tests link it; a higher component lists it in its TEST_DEPS.
function(bv_testing)
  cmake_parse_arguments(BV "" "NAME" "DEPS" ${ARGN})
  set(lib ${BV_NAME}_testing)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/testing)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/src/*.cpp)
  if(srcs)
    add_library(${lib} STATIC EXCLUDE_FROM_ALL ${srcs})
    target_include_directories(${lib} PUBLIC ${dir}/include PRIVATE ${dir}/src)
    target_link_libraries(${lib} PUBLIC ${BV_NAME} ${BV_DEPS})
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${dir}/include)
    target_link_libraries(${lib} INTERFACE ${BV_NAME} ${BV_DEPS})
  endif()
  if(TARGET ${BV_NAME}_tests)
    target_link_libraries(${BV_NAME}_tests PRIVATE ${lib})
  endif()
endfunction()

# bv_fuzz_target(NAME ron LIBS bv_assets SOURCE ron_fuzz.cpp)
#   The target's source defines LLVMFuzzerTestOneInput. The normal build makes a replay program
#   that feeds every file of fuzz/NAME/corpus to it; ctest runs it. tools/fuzz.sh builds the
#   real libFuzzer binary with clang.
function(bv_fuzz_target)
  cmake_parse_arguments(BV "" "NAME;SOURCE" "LIBS" ${ARGN})
  set(exe fuzz_${BV_NAME})
  add_executable(${exe} ${BV_SOURCE})
  target_link_libraries(${exe} PRIVATE ${BV_LIBS})
  if(BV_FUZZ)
    target_compile_options(${exe} PRIVATE -fsanitize=fuzzer)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
  else()
    # The corpus replay's main is compiled once for every target.
    if(NOT TARGET bv_fuzz_replay)
      add_library(bv_fuzz_replay OBJECT ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    endif()
    target_link_libraries(${exe} PRIVATE bv_fuzz_replay)
    if(BV_TESTS)
      add_test(NAME fuzz_replay.${BV_NAME}
               COMMAND ${exe} ${PROJECT_SOURCE_DIR}/fuzz/${BV_NAME}/corpus)
    endif()
  endif()
endfunction()

# bv_bench(NAME ron SOURCE ron_bench.cpp LIBS bv_assets)
function(bv_bench)
  cmake_parse_arguments(BV "" "NAME;SOURCE" "LIBS" ${ARGN})
  add_executable(bench_${BV_NAME} ${BV_SOURCE})
  target_link_libraries(bench_${BV_NAME} PRIVATE ${BV_LIBS} benchmark::benchmark)
endfunction()

# bv_embed(TARGET bv_gui NAME fonts ROOT <folder> FILES <paths under ROOT>...)
#   Puts the files' bytes into TARGET's object code with the assembler's .incbin (no giant C++
#   literals, so the build stays fast) and defines, in namespace bv_embed,
#   `std::span<const bv_base::EmbeddedFile> NAME()`: the files in the order given, each with its
#   path under ROOT (forward slashes) and its bytes. Changing an embedded file rebuilds only the
#   generated source, which carries each file's hash so that a compiler cache (which cannot see
#   into .incbin) never hands back an object with the old bytes; adding or removing a file
#   re-runs the configure step.
function(bv_embed)
  cmake_parse_arguments(BV "" "TARGET;NAME;ROOT" "FILES" ${ARGN})
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/bv_embed_${BV_NAME}.cpp)
  set(asm "")
  set(decl "")
  set(table "")
  set(deps "")
  set(i 0)
  foreach(rel ${BV_FILES})
    set(abs ${BV_ROOT}/${rel})
    if(NOT EXISTS ${abs})
      message(FATAL_ERROR "bv_embed(${BV_NAME}): ${abs} does not exist")
    endif()
    if(abs MATCHES "[\"\\\\]")
      message(FATAL_ERROR "bv_embed(${BV_NAME}): ${abs}: a path with a quote or a backslash cannot be embedded")
    endif()
    list(APPEND deps ${abs})
    set(sym bv_embed_${BV_NAME}_${i})
    string(APPEND asm "    \".balign 16\\n${sym}_begin:\\n.incbin \\\"${abs}\\\"\\n${sym}_end:\\n.byte 0\\n\"\n")
    string(APPEND decl "extern \"C\" const unsigned char ${sym}_begin[];\nextern \"C\" const unsigned char ${sym}_end[];\n")
    string(APPEND table "    {\"${rel}\", {reinterpret_cast<const std::byte*>(${sym}_begin), static_cast<std::size_t>(${sym}_end - ${sym}_begin)}},\n")
    math(EXPR i "${i} + 1")
  endforeach()
  if(i EQUAL 0)
    set(table "    {}\n")
  endif()
  set(content "// Generated by bv_embed: do not edit.\n#include <bv_base/embed.hpp>\n\n__asm__(\n    \".pushsection .rodata\\n\"\n${asm}    \".popsection\\n\");\n\n${decl}\nnamespace bv_embed {\n\nstd::span<const bv_base::EmbeddedFile> ${BV_NAME}() {\n  static const bv_base::EmbeddedFile files[] = {\n${table}  };\n  return {files, ${i}};\n}\n\n}  // namespace bv_embed\n")
  file(CONFIGURE OUTPUT ${gen}.in CONTENT "${content}")
  string(REPLACE ";" "\n" listed "${deps}")
  file(CONFIGURE OUTPUT ${gen}.files CONTENT "${listed}\n")
  add_custom_command(OUTPUT ${gen}
                     COMMAND ${CMAKE_COMMAND} -DIN=${gen}.in -DFILES=${gen}.files -DOUT=${gen}
                             -P ${PROJECT_SOURCE_DIR}/cmake/embed_stamp.cmake
                     DEPENDS ${gen}.in ${gen}.files ${deps} ${PROJECT_SOURCE_DIR}/cmake/embed_stamp.cmake
                     VERBATIM)
  target_sources(${BV_TARGET} PRIVATE ${gen})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BV_ROOT})
endfunction()

# bv_unity_alone(tests/a_test.cpp ...)
#   Sources (relative to the component's folder) compiled on their own rather than in one of the
#   target's unity batches: their file-local helpers share a name with a batch-mate's.
function(bv_unity_alone)
  list(TRANSFORM ARGN PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
