# The log tags, set here and nowhere in a source (host/Android.bp gives the
# device build the same): every line of the implementation library and its
# components, and every line of the service process's own code.
set(ZYLVNDHAL_HALIMPL_LOG_TAG "ZYL:zylvndhal")
set(ZYLVNDHAL_SERVICE_LOG_TAG "zylvndhal-service")
# ...and of the socket transport (the runtime, the interface's stub and lookup).
set(ZYLVNDHAL_TRANSPORT_LOG_TAG "HidlTransport")

# zylvndhal_add_component(<name> SOURCES <src>... [PUBLIC_LIBS <lib>...] [PRIVATE_LIBS <lib>...])
# A component of the implementation library: a static library of its own
# (position-independent, symbols hidden, so the shared library exports only
# what it exports today), its headers reached as "<folder>/<Header>.h" from
# the project's root.
function(zylvndhal_add_component name)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    zylvndhal_target_defaults(${name})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_compile_definitions(${name} PRIVATE "LOG_TAG=\"${ZYLVNDHAL_HALIMPL_LOG_TAG}\"")
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()
