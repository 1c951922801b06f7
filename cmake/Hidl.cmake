# Build helpers for HIDL packages: header generation with hidl-gen and the
# frozen hashes of current.txt compiled into the interface libraries.

find_program(ZYLVNDHAL_HIDL_GEN hidl-gen REQUIRED)

# zylvndhal_hidl_generate_headers(<target> OUTPUT_DIR <dir> PACKAGES <fqname>...
#                       ROOTS <package:path>... HALS <file>... HEADERS <relpath>...)
# Adds <target>, which runs hidl-gen -L c++-headers whenever a .hal changes,
# and deletes the hwbinder files nothing here can use.
function(zylvndhal_hidl_generate_headers target)
    cmake_parse_arguments(ARG "" "OUTPUT_DIR" "PACKAGES;ROOTS;HALS;HEADERS" ${ARGN})
    set(root_args "")
    foreach(root IN LISTS ARG_ROOTS)
        list(APPEND root_args -r ${root})
    endforeach()
    set(outputs "")
    foreach(header IN LISTS ARG_HEADERS)
        list(APPEND outputs ${ARG_OUTPUT_DIR}/${header})
    endforeach()
    add_custom_command(
        OUTPUT ${outputs}
        COMMAND ${ZYLVNDHAL_HIDL_GEN} -o ${ARG_OUTPUT_DIR} -L c++-headers -R ${root_args} ${ARG_PACKAGES}
        COMMAND ${CMAKE_COMMAND} -DDIR=${ARG_OUTPUT_DIR} -P ${ZYL_CMAKE_DIR}/PruneHwHeaders.cmake
        DEPENDS ${ARG_HALS}
        COMMENT "hidl-gen c++-headers: ${ARG_PACKAGES}"
        VERBATIM)
    add_custom_target(${target} DEPENDS ${outputs})
endfunction()

# zylvndhal_hidl_hash_bytes(<var> <current.txt> <fqname>)
# Sets <var> to the frozen hash of <fqname> as a C initializer list.
function(zylvndhal_hidl_hash_bytes var current fqname)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${current})
    file(STRINGS ${current} lines REGEX "^[0-9a-f]+ ")
    foreach(line IN LISTS lines)
        if(line MATCHES "^([0-9a-f]+) (.+)$" AND CMAKE_MATCH_2 STREQUAL fqname)
            string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes ${CMAKE_MATCH_1})
            set(${var} "${bytes}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "${current} has no hash for ${fqname}")
endfunction()
