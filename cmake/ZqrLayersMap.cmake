# The ladder of the areas at the head of docs/architecture.md, written from the declared order
# (cmake/ZqrLayers.cmake) between the two marker lines of the map.
#
#   cmake -DROOT=<tree> -DWRITE=docs/architecture.md -P cmake/ZqrLayersMap.cmake   rewrites it
#   cmake -DROOT=<tree> -DCHECK=docs/architecture.md -P cmake/ZqrLayersMap.cmake   fails when the
#                                                       map differs from the order
# (a relative WRITE or CHECK is read from ROOT).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ZqrLayerCheck.cmake)

set(begin_marker "<!-- ladder: begin (written by cmake/ZqrLayersMap.cmake from cmake/ZqrLayers.cmake) -->")
set(end_marker "<!-- ladder: end -->")

function(zqr_layers_map out)
  get_property(areas GLOBAL PROPERTY ZQR_LAYER_AREAS)
  set(text "${begin_marker}\n")
  string(APPEND text "## The ladder\n\n")
  string(APPEND text "The areas, top first. An area links and includes only the areas below it on its ladder, and\n"
    "another area only through that area's public headers; tests, fuzz targets, benchmarks and\n"
    "`testing/` may use any area. The build checks this when it is configured\n"
    "(`cmake/ZqrLayerCheck.cmake`); `cmake/ZqrLayerEdges.txt` lists the edges that still run against\n"
    "the order. An area below calls up only through what the area above installs at start: the render\n"
    "area hands its allocator slots to the memory manager with `SetRenderAllocatorSink`, and the\n"
    "manager fills them when it installs its hooks; the Live and render areas give the file layer\n"
    "their services with `SetLiveFileServices` and `SetResourceTextureServices`.\n")
  # Each ladder top first, the ladders in the order of their first areas.
  set(ladders "")
  foreach(area IN LISTS areas)
    get_property(area_ladder GLOBAL PROPERTY ZQR_LAYER_${area}_LADDER)
    list(APPEND ladders ${area_ladder})
  endforeach()
  list(REMOVE_DUPLICATES ladders)
  list(REVERSE areas)
  set(ordered "")
  foreach(l IN LISTS ladders)
    foreach(area IN LISTS areas)
      get_property(area_ladder GLOBAL PROPERTY ZQR_LAYER_${area}_LADDER)
      if(area_ladder STREQUAL l)
        list(APPEND ordered ${area})
      endif()
    endforeach()
  endforeach()
  set(areas ${ordered})
  set(ladder "")
  foreach(area IN LISTS areas)
    get_property(area_ladder GLOBAL PROPERTY ZQR_LAYER_${area}_LADDER)
    if(NOT area_ladder STREQUAL ladder)
      set(ladder ${area_ladder})
      string(APPEND text "\nThe ladder of the ${ladder}:\n\n| Area | Folders | Public headers | Holds |\n|---|---|---|---|\n")
    endif()
    get_property(folders GLOBAL PROPERTY ZQR_LAYER_${area}_FOLDERS)
    get_property(public GLOBAL PROPERTY ZQR_LAYER_${area}_PUBLIC)
    get_property(about GLOBAL PROPERTY ZQR_LAYER_${area}_ABOUT)
    list(TRANSFORM folders PREPEND "`")
    list(TRANSFORM folders APPEND "`")
    list(JOIN folders ", " folders_text)
    if(public STREQUAL "ALL")
      set(public_text "every header")
    else()
      set(names ${public})
      list(TRANSFORM names PREPEND "`")
      list(TRANSFORM names APPEND "`")
      list(JOIN names ", " public_text)
    endif()
    string(APPEND text "| ${area} | ${folders_text} | ${public_text} | ${about} |\n")
  endforeach()
  string(APPEND text "${end_marker}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(NOT ROOT)
  message(FATAL_ERROR "ROOT (the tree) is needed")
endif()
zqr_layers_read(${ROOT}/cmake/ZqrLayers.cmake)
zqr_layers_map(map)

set(doc "${WRITE}${CHECK}")
if(NOT doc)
  message(FATAL_ERROR "WRITE or CHECK (the architecture document) is needed")
endif()
if(NOT IS_ABSOLUTE ${doc})
  set(doc ${ROOT}/${doc})
endif()
file(READ ${doc} content)
string(FIND "${content}" "${begin_marker}" at_begin)
string(FIND "${content}" "${end_marker}" at_end)
if(at_begin LESS 0 OR at_end LESS at_begin)
  message(FATAL_ERROR "${doc} has no ladder map (its marker lines are missing)")
endif()
string(LENGTH "${end_marker}" end_length)
math(EXPR length "${at_end} + ${end_length} - ${at_begin}")
string(SUBSTRING "${content}" ${at_begin} ${length} current)
if(CHECK)
  if(NOT current STREQUAL map)
    message(FATAL_ERROR "The ladder map of ${doc} differs from cmake/ZqrLayers.cmake; write it again with\n"
      "  cmake -DROOT=. -DWRITE=docs/architecture.md -P cmake/ZqrLayersMap.cmake")
  endif()
else()
  string(SUBSTRING "${content}" 0 ${at_begin} head)
  math(EXPR after "${at_end} + ${end_length}")
  string(SUBSTRING "${content}" ${after} -1 tail)
  file(WRITE ${doc} "${head}${map}${tail}")
endif()
