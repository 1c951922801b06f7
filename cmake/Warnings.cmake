# zylvndhal_target_defaults(<target>): language level, warnings and sanitizers of
# every target of this project, applied per target so a parent project's
# flags are left alone.
function(zylvndhal_target_defaults target)
    target_compile_features(${target} PRIVATE cxx_std_17)
    set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(ZYLVNDHAL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(ZYLVNDHAL_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined
                               -fno-omit-frame-pointer -fno-sanitize-recover=all)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
    if(ZYLVNDHAL_TSAN)
        target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=thread)
    endif()
endfunction()
