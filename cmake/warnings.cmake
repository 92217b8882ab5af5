# quillmark_warnings: the one set of warning flags, linked by every target the project compiles (through
# link_libraries, so a target added later has it too). QUILLMARK_WARNINGS_AS_ERRORS makes each warning an error;
# make test sets it in the environment, which every configure of every build tree reads, so the Wine and
# release scripts' own trees stop on a warning as well.
option(QUILLMARK_WARNINGS_AS_ERRORS "Make every compiler warning an error (make test turns this on)" OFF)
if(DEFINED ENV{QUILLMARK_WARNINGS_AS_ERRORS})
    set(QUILLMARK_WARNINGS_AS_ERRORS "$ENV{QUILLMARK_WARNINGS_AS_ERRORS}")
endif()

if(NOT TARGET quillmark_warnings)
    add_library(quillmark_warnings INTERFACE)
    # C and C++ only: the assembler sources and the resource script take no warning flags.
    target_compile_options(quillmark_warnings INTERFACE
        $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Wpedantic>
        $<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<BOOL:${QUILLMARK_WARNINGS_AS_ERRORS}>>:-Werror>)
    link_libraries(quillmark_warnings)
endif()
