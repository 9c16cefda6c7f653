# A module is one folder: all its sources, and the modules that it may call.

# zorvane_sources(<variable> <folder>): the sources of a folder, without its sub-folders.
function(zorvane_sources variable folder)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
    set(${variable} ${sources} PARENT_SCOPE)
endfunction()

# zorvane_module(<name> <folder> [<dependency>...]): the static library zorvane_<name>.
function(zorvane_module name folder)
    zorvane_sources(sources ${folder})
    add_library(zorvane_${name} STATIC ${sources})
    set_target_properties(zorvane_${name} PROPERTIES LINKER_LANGUAGE CXX)
    target_link_libraries(zorvane_${name} PUBLIC ${ARGN})
endfunction()
