# What `cmake --install` delivers. Every path in it is relative, so an installed tree can be moved.
#
#   component "library"   libzorvane.so, its headers, the CMake package and the pkg-config file
#   component "host"      host builds only: the stand-ins, the simulated camera and their headers

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zorvane)
set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS zorvane EXPORT zorvane-targets COMPONENT library
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/zorvane TYPE INCLUDE COMPONENT library)
install(EXPORT zorvane-targets NAMESPACE zorvane:: DESTINATION ${package_dir} COMPONENT library)

write_basic_package_version_file(zorvane-config-version.cmake COMPATIBILITY SameMajorVersion)
install(FILES cmake/zorvane-config.cmake ${PROJECT_BINARY_DIR}/zorvane-config-version.cmake
        DESTINATION ${package_dir} COMPONENT library)

file(RELATIVE_PATH pkgconfig_to_include ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/zorvane.pc.in zorvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zorvane.pc DESTINATION ${pkgconfig_dir} COMPONENT library)

if(NOT ZORVANE_HOST)
    return()
endif()

# The stand-ins bear the names of the device's libraries, so they get a folder of their own.
set(host_folder zorvane-host)
set(host_lib_dir ${CMAKE_INSTALL_LIBDIR}/${host_folder})
set(host_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/${host_folder})
set(loaded_stand_ins quorin_runtime visdra zorvane.models)

set_target_properties(zorvane PROPERTIES INSTALL_RPATH $ORIGIN/${host_folder})
set_target_properties(zorvane_host ${loaded_stand_ins} PROPERTIES INSTALL_RPATH $ORIGIN)
install(TARGETS ${loaded_stand_ins} DESTINATION ${host_lib_dir} COMPONENT host)

set_target_properties(zorvane_host PROPERTIES EXPORT_NAME host)
set_target_properties(zorvane_camera PROPERTIES EXPORT_NAME camera)
install(TARGETS zorvane_host zorvane_camera EXPORT zorvane-host-targets
        DESTINATION ${host_lib_dir} COMPONENT host
        INCLUDES DESTINATION ${host_include_dir} ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES host/control.h DESTINATION ${host_include_dir}/host COMPONENT host)
install(DIRECTORY host/camera DESTINATION ${host_include_dir}/host COMPONENT host
        FILES_MATCHING PATTERN *.h)
install(EXPORT zorvane-host-targets NAMESPACE zorvane:: DESTINATION ${package_dir} COMPONENT host)
