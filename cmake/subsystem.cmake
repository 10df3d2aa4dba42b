# vn_subsystem(<target> [LINK libs...] [GLOB patterns...]): a library made of the folder's
# sources (every *.cpp unless GLOB says otherwise). A folder with no sources yet is an
# interface library, so the rest links unchanged while it fills up.
function(vn_subsystem target)
  cmake_parse_arguments(VN "" "" "LINK;GLOB" ${ARGN})
  if(NOT VN_GLOB)
    set(VN_GLOB ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${VN_GLOB})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${VN_LINK})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${VN_LINK})
  endif()
endfunction()
