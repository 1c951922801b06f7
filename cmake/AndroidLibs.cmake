# Debian's packages of the Android core libraries, as imported targets.
# They ship no pkg-config files; the libraries live in their own directory,
# which the build rpath picks up from the full paths.

set(ZYLVNDHAL_ANDROID_LIB_DIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android
    CACHE PATH "Directory of Debian's Android libraries")
set(ZYLVNDHAL_ANDROID_INCLUDE_DIR /usr/include/android CACHE PATH "Headers of Debian's Android libraries")

foreach(lib log cutils utils base)
    if(NOT TARGET android::${lib})
        find_library(ZYLVNDHAL_ANDROID_${lib}_LIBRARY NAMES ${lib} PATHS ${ZYLVNDHAL_ANDROID_LIB_DIR}
                     NO_DEFAULT_PATH REQUIRED)
        add_library(android::${lib} SHARED IMPORTED)
        set_target_properties(android::${lib} PROPERTIES
            IMPORTED_LOCATION ${ZYLVNDHAL_ANDROID_${lib}_LIBRARY}
            INTERFACE_INCLUDE_DIRECTORIES ${ZYLVNDHAL_ANDROID_INCLUDE_DIR})
    endif()
endforeach()
set_property(TARGET android::utils APPEND PROPERTY INTERFACE_LINK_LIBRARIES
             android::cutils android::log)
set_property(TARGET android::base APPEND PROPERTY INTERFACE_LINK_LIBRARIES android::log)
