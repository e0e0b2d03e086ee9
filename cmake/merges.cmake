# wfmerge_add_merge(DIR): the merge in src/DIR joins the program. Its
# sources (every .cpp of the folder) are compiled into wfmerge_core, and
# the folder is added to the merges that the layering check knows
# (WFMERGE_MERGES, a global property).
function(wfmerge_add_merge dir)
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp")
  if(NOT sources)
    message(FATAL_ERROR "wfmerge_add_merge(${dir}): src/${dir} holds no source")
  endif()
  target_sources(wfmerge_core PRIVATE ${sources})
  set_property(GLOBAL APPEND PROPERTY WFMERGE_MERGES ${dir})
endfunction()
