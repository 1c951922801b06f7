# The installed CMake package (find_package(zylvndhal CONFIG)) and the
# pkg-config file zylvndhal.pc.
include(CMakePackageConfigHelpers)

install(EXPORT zylvndhalTargets NAMESPACE zylvndhal::
        FILE zylvndhalTargets.cmake DESTINATION ${ZYLVNDHAL_INSTALL_CMAKEDIR})
configure_package_config_file(${ZYL_CMAKE_DIR}/zylvndhalConfig.cmake.in
    ${PROJECT_BINARY_DIR}/zylvndhalConfig.cmake
    INSTALL_DESTINATION ${ZYLVNDHAL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zylvndhalConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zylvndhalConfig.cmake
              ${PROJECT_BINARY_DIR}/zylvndhalConfigVersion.cmake
              ${ZYL_CMAKE_DIR}/AndroidLibs.cmake
        DESTINATION ${ZYLVNDHAL_INSTALL_CMAKEDIR})

# zylvndhal-client.pc for clients (the interface, the runtime, the queue)
# and zylvndhal.pc for the implementation with them. The prefix is the one
# installed to, known at install time, so that a program linked through them
# runs with the prefix's lib in its RUNPATH; a tree moved elsewhere is found
# with pkg-config --define-prefix.
set(ZYLVNDHAL_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(ZYLVNDHAL_INSTALLED_PREFIX "@ZYLVNDHAL_INSTALLED_PREFIX@")
foreach(pc zylvndhal-client zylvndhal)
    configure_file(${ZYL_CMAKE_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/pc/${pc}.pc.in @ONLY)
    zylvndhal_install_configured(${PROJECT_BINARY_DIR}/pc/${pc}.pc.in ${ZYLVNDHAL_PC_DIR} ${pc}.pc)
endforeach()
