# Unity builds: the C++ sources of one target compile in batches of a few,
# each batch one compiler run. Most of a source's compile time goes to the
# headers it includes (the standard library, the platform's and the
# engine's headers) and to the inline code they bring; a batch parses them
# and emits that code once.
#
# A target is combined only when every one of its sources compiles with the
# same options: a product target (no source in a tests/ folder) or a test
# target whose sources all lie in tests/ folders (zarn_lighten_target gives
# those their options on the target). A source with options, definitions or
# include folders of its own compiles alone.
#
# The batches are written here rather than by CMake's UNITY_BUILD, whose
# batch files include each source by its absolute path: those paths differ
# between two clones, and ccache would find nothing of one clone's batches
# in the other's. Here each batch includes its sources relative to itself.
#
# A target that must not be combined sets ZARN_NO_UNITY to the reason,
#   set_target_properties(x PROPERTIES ZARN_NO_UNITY "why")
# and a single source is kept apart with SKIP_UNITY_BUILD_INCLUSION.
# -DZARN_UNITY=OFF compiles every source alone, for example to see whether a
# fault comes from two sources meeting in one batch.
option(ZARN_UNITY "Compile the C++ sources of each target in batches" ON)
set(ZARN_UNITY_BATCH_SIZE 8 CACHE STRING "C++ sources per batch")

# Whether `path` may share a batch: it carries no build settings of its own.
function(zarn_unity_eligible target path out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                   SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED)
    get_property(value SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY ${property})
    if(value)
      return()
    endif()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

function(zarn_unity_target target)
  if(NOT ZARN_UNITY)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  get_target_property(reason ${target} ZARN_NO_UNITY)
  get_target_property(done ${target} ZARN_UNITY_DONE)
  if(reason OR done)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(kept)
  set(batched)
  set(tests FALSE)
  set(others FALSE)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cc|cpp|c)$")
      list(APPEND kept ${source})
      continue()
    endif()
    zarn_test_source(${source} ${source_dir} path is_test)
    if(is_test)
      set(tests TRUE)
    else()
      set(others TRUE)
    endif()
    zarn_unity_eligible(${target} ${path} eligible)
    if(eligible AND path MATCHES "\\.(cc|cpp)$")
      list(APPEND batched ${path})
    else()
      list(APPEND kept ${source})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES batched)
  list(LENGTH batched count)
  if(count LESS 2 OR (tests AND others))
    return()
  endif()
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(dir ${binary_dir}/CMakeFiles/${target}.dir/unity)
  set(batch 0)
  set(index 0)
  set(text "")
  foreach(path IN LISTS batched)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${dir} OUTPUT_VARIABLE include)
    string(APPEND text "#include \"${include}\"\n")
    math(EXPR index "${index} + 1")
    math(EXPR full "${index} % ${ZARN_UNITY_BATCH_SIZE}")
    if(full EQUAL 0 OR index EQUAL count)
      set(file ${dir}/batch_${batch}.cc)
      # Written only when it changes, so a new configure rebuilds nothing.
      file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
      list(APPEND kept ${file})
      math(EXPR batch "${batch} + 1")
      set(text "")
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES SOURCES "${kept}" ZARN_UNITY_DONE TRUE)
endfunction()

