# The HTML parser's compiled-in tables (named character references, numeric
# reference replacements, encoding labels, the Encoding standard's indexes). The generated files are
# committed in src/html/data; when the standards' data files are at hand the
# build regenerates them from it with tools/html_tables_gen.cpp (and the
# target html_tables_update copies the result back into the source tree).
set(HTML_TABLES_DATA ${XMLLIB_CONFORMANCE_DIR}/html)
set(HTML_TABLES_OUT ${CMAKE_CURRENT_BINARY_DIR}/generated/html)
set(HTML_TABLES_COMMITTED ${CMAKE_CURRENT_SOURCE_DIR}/src/html/data)
set(HTML_TABLES named_references.inc numeric_replacements.inc encoding_labels.inc encoding_indexes.inc)
set(HTML_TABLE_FILES)
foreach(t ${HTML_TABLES})
  list(APPEND HTML_TABLE_FILES ${HTML_TABLES_OUT}/${t})
endforeach()
file(MAKE_DIRECTORY ${HTML_TABLES_OUT})

if(EXISTS ${HTML_TABLES_DATA}/entities.json AND EXISTS ${HTML_TABLES_DATA}/numeric-replacements.json
   AND EXISTS ${HTML_TABLES_DATA}/encoding-labels.json AND EXISTS ${HTML_TABLES_DATA}/encoding-indexes)
  file(GLOB HTML_ENCODING_INDEXES ${HTML_TABLES_DATA}/encoding-indexes/index-*.txt)
  add_executable(html_tables_gen ${CMAKE_CURRENT_SOURCE_DIR}/src/html/tools/html_tables_gen.cpp)
  add_custom_command(
    OUTPUT ${HTML_TABLE_FILES}
    COMMAND html_tables_gen ${HTML_TABLES_DATA} ${HTML_TABLES_OUT}
    DEPENDS html_tables_gen ${HTML_TABLES_DATA}/entities.json
            ${HTML_TABLES_DATA}/numeric-replacements.json ${HTML_TABLES_DATA}/encoding-labels.json
            ${HTML_ENCODING_INDEXES}
    COMMENT "Generating the HTML tables from ${HTML_TABLES_DATA}")
  add_custom_target(html_tables_update
    COMMAND ${CMAKE_COMMAND} -E copy ${HTML_TABLE_FILES} ${HTML_TABLES_COMMITTED}
    DEPENDS ${HTML_TABLE_FILES})
else()
  foreach(t ${HTML_TABLES})
    configure_file(${HTML_TABLES_COMMITTED}/${t} ${HTML_TABLES_OUT}/${t} COPYONLY)
  endforeach()
endif()
add_custom_target(html_tables DEPENDS ${HTML_TABLE_FILES})
add_dependencies(xmllib_objects html_tables)
