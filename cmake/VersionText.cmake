# ZYL_VERSION_TEXT: the version the service process and the client tool both
# report, the project version and the source revision ("1.0.0+cdd1aca"),
# fixed when the build is configured.
find_program(ZYLVNDHAL_GIT_EXECUTABLE git)
set(zyl_source_revision "unknown")
if(ZYLVNDHAL_GIT_EXECUTABLE)
    execute_process(COMMAND ${ZYLVNDHAL_GIT_EXECUTABLE} describe --always --dirty --tags
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE zyl_git_describe OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE zyl_git_result ERROR_QUIET)
    if(zyl_git_result EQUAL 0 AND zyl_git_describe MATCHES "^[A-Za-z0-9._+-]+$")
        set(zyl_source_revision ${zyl_git_describe})
    endif()
endif()
set(ZYL_VERSION_TEXT "${PROJECT_VERSION}+${zyl_source_revision}")
