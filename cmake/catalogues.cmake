# The catalogues in po/ and the texts they translate (see po/CMakeLists.txt).
#   -DMODE=pot     writes po/velnor.pot from the texts the sources mark
#   -DMODE=update  that, then merges it into every po/<language>.po (new texts untranslated)
#   -DMODE=check   fails unless every catalogue translates every marked text, none fuzzy, none
#                  stale, every translation keeps its %s, and po/velnor.pot is current
# Tools: -DXGETTEXT -DMSGFMT -DMSGMERGE -DMSGCMP -DITS (gettext's metainfo.its); -DSOURCE_DIR;
# -DWORK (a scratch folder).
cmake_minimum_required(VERSION 3.25)
set(po_dir "${SOURCE_DIR}/po")
file(STRINGS "${po_dir}/LINGUAS" linguas REGEX "^[^#]")
string(REGEX REPLACE "[ \t]+" ";" languages "${linguas}")
list(REMOVE_ITEM languages "")

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE failed
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(run_output "${out}${err}" PARENT_SCOPE)
  set(run_failed "${failed}" PARENT_SCOPE)
endfunction()

# Every text the program marks: tr("...") in the code, {{tr:...}} in its pages, the launcher's
# and the software centre's words. Files are found afresh each time, so a new one is never missed.
function(extract out)
  file(MAKE_DIRECTORY "${WORK}")
  file(GLOB_RECURSE code RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.hpp")
  list(SORT code)
  run("${XGETTEXT}" --language=C++ --from-code=UTF-8 --keyword= --keyword=tr --add-comments=TRANSLATORS:
      --add-location=file --sort-by-file --package-name=Velnor --output=${out} ${code})
  if(run_failed)
    message(FATAL_ERROR "xgettext (code): ${run_output}")
  endif()
  file(GLOB_RECURSE pages RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/*.html")
  list(SORT pages)
  foreach(page IN LISTS pages)
    file(STRINGS "${SOURCE_DIR}/${page}" marked REGEX "{{tr:")
    if(NOT marked)
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${page}" name)
    run("${CMAKE_COMMAND}" -DMODE=extract -DIN=${page} -DOUT=${WORK}/${name}.pot -DSOURCE=${page}
        -P "${SOURCE_DIR}/cmake/page_texts.cmake")
    if(run_failed)
      message(FATAL_ERROR "${page}: ${run_output}")
    endif()
    run("${XGETTEXT}" --join-existing --add-location=file --sort-by-file --output=${out} ${WORK}/${name}.pot)
    if(run_failed)
      message(FATAL_ERROR "xgettext (${page}): ${run_output}")
    endif()
  endforeach()
  run("${XGETTEXT}" --join-existing --language=Desktop --add-comments=TRANSLATORS: --add-location=file --sort-by-file --output=${out}
      resources/com.velnor.app.desktop.in)
  if(run_failed)
    message(FATAL_ERROR "xgettext (desktop entry): ${run_output}")
  endif()
  run("${XGETTEXT}" --join-existing --its=${ITS} --add-location=file --sort-by-file --output=${out}
      resources/com.velnor.app.metainfo.xml.in)
  if(run_failed)
    message(FATAL_ERROR "xgettext (metainfo): ${run_output}")
  endif()
endfunction()

if(MODE STREQUAL "pot" OR MODE STREQUAL "update")
  extract("${po_dir}/velnor.pot")
  if(MODE STREQUAL "update")
    foreach(language IN LISTS languages)
      run("${MSGMERGE}" --quiet --update --backup=none --no-fuzzy-matching "${po_dir}/${language}.po"
          "${po_dir}/velnor.pot")
      if(run_failed)
        message(FATAL_ERROR "msgmerge ${language}.po: ${run_output}")
      endif()
    endforeach()
  endif()
  return()
endif()
if(NOT MODE STREQUAL "check")
  message(FATAL_ERROR "MODE is pot, update or check")
endif()

extract("${WORK}/marked.pot")
set(problems "")
foreach(language IN LISTS languages)
  set(po "${po_dir}/${language}.po")
  # msgfmt's own checks (each %s kept, the header sound), and its count of what is left to do.
  run("${MSGFMT}" --check --statistics --output-file=/dev/null "${po}")
  if(run_failed OR run_output MATCHES "fuzzy|untranslated")
    string(APPEND problems "${language}.po: ${run_output}\n")
  endif()
  # Every marked text translated in it; no text it translates that nothing marks any more.
  run("${MSGCMP}" --no-fuzzy-matching "${po}" "${WORK}/marked.pot")
  if(run_failed)
    string(APPEND problems "${language}.po lacks texts the program marks:\n${run_output}\n")
  endif()
  run("${MSGCMP}" --no-fuzzy-matching --use-untranslated --use-fuzzy "${WORK}/marked.pot" "${po}")
  if(run_failed)
    string(APPEND problems "${language}.po translates texts nothing marks:\n${run_output}\n")
  endif()
endforeach()
# The template translators start from holds exactly the marked texts.
run("${MSGCMP}" --no-fuzzy-matching --use-untranslated "${po_dir}/velnor.pot" "${WORK}/marked.pot")
set(stale "${run_failed}")
run("${MSGCMP}" --no-fuzzy-matching --use-untranslated "${WORK}/marked.pot" "${po_dir}/velnor.pot")
if(stale OR run_failed)
  string(APPEND problems "po/velnor.pot is not current (cmake --build <build> --target velnor-update-po)\n")
endif()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
list(JOIN languages ", " named)
message(STATUS "Every catalogue (${named}) translates every marked text")
