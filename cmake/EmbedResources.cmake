# quarel_embed_resources(<target> <symbol> <dir>)
#   Compiles every file below <dir> into <target> as a byte array. The folder
#   names the resource type (gzdata/130.bmp.gz -> "GZDATA" 130, tiffdata/,
#   bitmap/); files at the top level keep their name ("strings.en.txt",
#   "home.xrc") with type "FILE". <symbol>() returns the table.
# The generated source is rebuilt when a file is added, removed or changed.

set(_QUAREL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(quarel_embed_resources target symbol dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${dir}/*)
  list(FILTER files EXCLUDE REGEX "/README\\.md$|/make_[a-z_]*pictures\\.sh$")
  list(SORT files)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DQ_DIR=${dir} -DQ_OUT=${out} -DQ_SYMBOL=${symbol}
            -P ${_QUAREL_EMBED_SCRIPT}
    DEPENDS ${files} ${_QUAREL_EMBED_SCRIPT}
    COMMENT "Embedding resources of ${dir}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  # Bytes only, no headers to share: no use in a unity batch, and loading
  # the wx precompiled header would cost more than the whole compile.
  set_source_files_properties(${out} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND Q_OUT)
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${Q_DIR}/*)
  list(FILTER files EXCLUDE REGEX "/README\\.md$|/make_[a-z_]*pictures\\.sh$")
  list(SORT files)
  # Each file's bytes are one string literal of \x escapes (the compiler
  # reads these many times faster than a list of numbers), written out file
  # by file rather than gathered into one variable. The literal's closing
  # NUL is not counted in the size.
  set(tmp ${Q_OUT}.tmp)
  file(WRITE ${tmp} "// Generated from ${Q_DIR}; do not edit.\n#include \"core/wx/ResourceBlock.h\"\n\nnamespace {\n")
  set(table "")
  set(n 0)
  set(line "[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]")
  string(REPEAT "${line}" 8 line)
  foreach(f IN LISTS files)
    file(RELATIVE_PATH rel ${Q_DIR} ${f})
    get_filename_component(folder ${rel} DIRECTORY)
    get_filename_component(fname ${rel} NAME)
    if(folder STREQUAL "")
      set(type "FILE")
      set(id 0)
    else()
      string(TOUPPER ${folder} type)
      string(REGEX MATCH "^[0-9]+" id ${fname})
      if(id STREQUAL "")
        set(id 0)
      endif()
    endif()
    file(READ ${f} hex HEX)
    string(LENGTH "${hex}" hexlen)
    math(EXPR size "${hexlen} / 2")
    # 32 bytes a line.
    string(REGEX REPLACE "(${line})" "\\1\"\n\"" bytes "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${bytes}")
    file(APPEND ${tmp} "const unsigned char r${n}[] =\n\"${bytes}\";\n")
    string(APPEND table "    {\"${type}\", ${id}, \"${fname}\", r${n}, ${size}},\n")
    math(EXPR n "${n} + 1")
  endforeach()
  file(APPEND ${tmp} "}\n\nconst ResourceModule& ${Q_SYMBOL}()\n{\n    static const ResourceBlock blocks[] = {\n${table}        {nullptr, 0, nullptr, nullptr, 0}};\n")
  file(APPEND ${tmp} "    static const ResourceModule module{blocks, ${n}};\n    return module;\n}\n")
  file(COPY_FILE ${tmp} ${Q_OUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${tmp})
endif()
