# Where `cmake --install` puts things, and the run paths that let the
# installed programs and libraries find each other and Debian's Android
# libraries wherever the prefix is.
include(GNUInstallDirs)

# Our headers stay apart from the system's (hidl/, fmq/ and the generated
# android/ and vendor/ trees would otherwise land in include/ directly).
set(ZYLVNDHAL_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/zylvndhal)
set(ZYLVNDHAL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zylvndhal)

# zylvndhal_install_rpath(<target> <destination>): the installed <target>, in
# <destination> below the prefix, finds the libraries of this project
# relative to itself and Debian's Android libraries where they were found.
function(zylvndhal_install_rpath target destination)
    file(RELATIVE_PATH to_libdir /prefix/${destination} /prefix/${CMAKE_INSTALL_LIBDIR})
    if(to_libdir STREQUAL "")
        set(origin "$ORIGIN")
    else()
        set(origin "$ORIGIN/${to_libdir}")
    endif()
    set_target_properties(${target} PROPERTIES
        INSTALL_RPATH "${origin};${ZYLVNDHAL_ANDROID_LIB_DIR}")
endfunction()

# zylvndhal_install_library(<target>): installs a library of the public
# package and its run path.
function(zylvndhal_install_library target)
    if(NOT ZYLVNDHAL_INSTALL)
        return()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        zylvndhal_install_rpath(${target} ${CMAKE_INSTALL_LIBDIR})
    endif()
    install(TARGETS ${target} EXPORT zylvndhalTargets
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# zylvndhal_install_program(<target> <destination>): installs a program.
function(zylvndhal_install_program target destination)
    if(NOT ZYLVNDHAL_INSTALL)
        return()
    endif()
    zylvndhal_install_rpath(${target} ${destination})
    install(TARGETS ${target} RUNTIME DESTINATION ${destination})
endfunction()

# zylvndhal_system_dir(<variable> <pkg-config module> <pkg-config variable>
#                      <fallback> <doc>): a cache entry <variable> for where the
# files that <module> reads are installed: its directory taken relative to the
# module's own prefix (so below ours: with --prefix /usr, where it looks), or
# <fallback> when the module has no .pc file. An absolute value is kept.
function(zylvndhal_system_dir variable module pcvariable fallback doc)
    set(relative ${fallback})
    execute_process(COMMAND pkg-config --variable=${pcvariable} ${module}
                    OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    execute_process(COMMAND pkg-config --variable=prefix ${module}
                    OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed AND dir MATCHES "^/" AND prefix MATCHES "^/")
        file(RELATIVE_PATH from_prefix ${prefix} ${dir})
        if(NOT from_prefix MATCHES "^\\.\\.")
            set(relative ${from_prefix})
        endif()
    endif()
    set(${variable} ${relative} CACHE STRING "${doc}")
endfunction()

# zylvndhal_install_configured(<template> <destination> <name>): at install
# time, configures <template> (@ONLY) straight into <destination> (relative:
# below the prefix) as <name>, with @ZYLVNDHAL_INSTALLED_PREFIX@ the prefix
# installed to, so that a unit or .pc file names where things really are.
# Each install writes its own copy: two installs of one build never meet.
function(zylvndhal_install_configured template destination name)
    install(CODE "
        set(ZYLVNDHAL_INSTALLED_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
        set(zylvndhal_dir \"${destination}\")
        if(NOT IS_ABSOLUTE \"\${zylvndhal_dir}\")
            set(zylvndhal_dir \"\${CMAKE_INSTALL_PREFIX}/\${zylvndhal_dir}\")
        endif()
        set(zylvndhal_file \"\$ENV{DESTDIR}\${zylvndhal_dir}/${name}\")
        message(STATUS \"Installing: \${zylvndhal_file}\")
        configure_file(\"${template}\" \"\${zylvndhal_file}\" @ONLY)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${zylvndhal_file}\")")
endfunction()
