# Debian's packages of the Android core libraries, as imported targets
# android::log, android::cutils, android::utils and android::base. They ship
# no pkg-config files; the libraries live in their own directory, which the
# build rpath picks up from the full paths. Targets of these names that a
# parent project made already are used as they are. The installed package
# includes this file too.

set(ZYLVNDHAL_ANDROID_LIB_DIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android
    CACHE PATH "Directory of Debian's Android libraries")
set(ZYLVNDHAL_ANDROID_INCLUDE_DIR /usr/include/android
    CACHE PATH "Headers of Debian's Android libraries")

# The Debian package that ships each library.
set(zylvndhal_android_package_log android-liblog-dev)
set(zylvndhal_android_package_cutils android-libcutils-dev)
set(zylvndhal_android_package_utils android-libutils-dev)
set(zylvndhal_android_package_base android-libbase-dev)
set(zylvndhal_android_deps_log "")
set(zylvndhal_android_deps_cutils "")
set(zylvndhal_android_deps_utils android::cutils android::log)
set(zylvndhal_android_deps_base android::log)
foreach(lib log cutils utils base)
    if(NOT TARGET android::${lib})
        find_library(ZYLVNDHAL_ANDROID_${lib}_LIBRARY NAMES ${lib}
                     PATHS ${ZYLVNDHAL_ANDROID_LIB_DIR} NO_DEFAULT_PATH)
        if(NOT ZYLVNDHAL_ANDROID_${lib}_LIBRARY)
            message(FATAL_ERROR
                "zylvndhal: no Android library lib${lib}.so in ${ZYLVNDHAL_ANDROID_LIB_DIR}. "
                "Install the Debian package ${zylvndhal_android_package_${lib}} "
                "(apt-get install ${zylvndhal_android_package_${lib}}), or set "
                "ZYLVNDHAL_ANDROID_LIB_DIR to the directory that holds it "
                "(and ZYLVNDHAL_ANDROID_INCLUDE_DIR to its headers).")
        endif()
        add_library(android::${lib} SHARED IMPORTED)
        set_target_properties(android::${lib} PROPERTIES
            IMPORTED_LOCATION ${ZYLVNDHAL_ANDROID_${lib}_LIBRARY}
            INTERFACE_INCLUDE_DIRECTORIES ${ZYLVNDHAL_ANDROID_INCLUDE_DIR}
            INTERFACE_LINK_LIBRARIES "${zylvndhal_android_deps_${lib}}")
    endif()
endforeach()
