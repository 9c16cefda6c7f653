# find_package(zorvane) gives zorvane::zorvane. The component "host", which only a host build
# installs, adds zorvane::host (the stand-ins' controls) and zorvane::camera (a simulated sensor).

include(${CMAKE_CURRENT_LIST_DIR}/zorvane-targets.cmake)

foreach(zorvane_component ${zorvane_FIND_COMPONENTS})
    set(zorvane_targets ${CMAKE_CURRENT_LIST_DIR}/zorvane-${zorvane_component}-targets.cmake)
    if(EXISTS ${zorvane_targets})
        include(${zorvane_targets})
        set(zorvane_${zorvane_component}_FOUND TRUE)
    elseif(zorvane_FIND_REQUIRED_${zorvane_component})
        set(zorvane_FOUND FALSE)
        set(zorvane_NOT_FOUND_MESSAGE "The component \"${zorvane_component}\" is not installed.")
    endif()
endforeach()
unset(zorvane_targets)
