# velnor_embed(TARGET SYMBOL FILE): compiles FILE's bytes into TARGET as
#   extern const std::string_view SYMBOL;  (namespace velnor::embedded)
# Page-side code stays a real .js/.html file that can be read, linted and tested.
function(velnor_embed target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out} -DSYMBOL=${symbol}
            -P "${VELNOR_EMBED_SCRIPT}"
    DEPENDS "${abs}" "${VELNOR_EMBED_SCRIPT}"
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
set(VELNOR_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake" CACHE INTERNAL "")

# velnor_embed_policy(TARGET SYMBOL FILE): compiles the Content-Security-Policy that admits
# FILE's own inline script and style (and nothing else) into TARGET as
#   extern const std::string_view SYMBOL;  (namespace velnor::embedded)
# Made from the page itself, so an edit to the page can never leave its policy behind.
function(velnor_embed_policy target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out} -DSYMBOL=${symbol}
            -P "${VELNOR_PAGE_POLICY_SCRIPT}"
    DEPENDS "${abs}" "${VELNOR_PAGE_POLICY_SCRIPT}"
    COMMENT "Content-Security-Policy of ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
set(VELNOR_PAGE_POLICY_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/page_policy.cmake" CACHE INTERNAL "")
