# Generates the Unicode case-mapping tables of src/text/unicode_case.cpp from the Unicode database of
# the building Python, into the build tree, and compiles them into qw_base.
if(NOT Python_EXECUTABLE)
  find_package(Python 3.10 REQUIRED COMPONENTS Interpreter)
endif()
set(QW_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(QW_UNICODE_CASE_TABLES ${QW_GENERATED_DIR}/unicode_case_tables.inc)
add_custom_command(
  OUTPUT ${QW_UNICODE_CASE_TABLES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QW_GENERATED_DIR}
  COMMAND ${Python_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/gen_unicode_case.py
          ${QW_UNICODE_CASE_TABLES}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/gen_unicode_case.py
  COMMENT "Generating Unicode case-mapping tables"
  VERBATIM)
target_sources(qw_base PRIVATE ${QW_UNICODE_CASE_TABLES})
target_include_directories(qw_base PRIVATE ${QW_GENERATED_DIR})
