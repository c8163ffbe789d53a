# Checks one manual page: its title line names the project version, and
# mandoc's lint (when MANDOC is set) reports no warning.
#   cmake -DPAGE=man/leafpick.1 -DVERSION=1.2.0 [-DMANDOC=/usr/bin/mandoc] -P check_manpage.cmake
file(STRINGS "${PAGE}" title REGEX "^\\.TH ")
if(NOT title MATCHES "\"leaf ${VERSION}\"")
  message(FATAL_ERROR "${PAGE}: the .TH line does not name \"leaf ${VERSION}\": ${title}")
endif()
if(MANDOC)
  execute_process(COMMAND "${MANDOC}" -T lint -W warning "${PAGE}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "mandoc -T lint -W warning ${PAGE} (exit ${status}):\n${out}")
  endif()
endif()
