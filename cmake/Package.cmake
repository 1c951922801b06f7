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

# Relocatable: every path is relative to where the file is installed.
set(ZYLVNDHAL_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ZYLVNDHAL_PC_TO_PREFIX /prefix/${ZYLVNDHAL_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" ZYLVNDHAL_PC_TO_PREFIX "${ZYLVNDHAL_PC_TO_PREFIX}")
configure_file(${ZYL_CMAKE_DIR}/zylvndhal.pc.in ${PROJECT_BINARY_DIR}/zylvndhal.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zylvndhal.pc DESTINATION ${ZYLVNDHAL_PC_DIR})
