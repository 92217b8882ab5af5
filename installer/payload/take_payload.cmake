# Takes the inner installer into the build: refuses a payload file that is missing, empty or, for a Windows
# build, not a Windows executable; copies it to COPY, rewritten only when it changes:
#   cmake -DINPUT=<payload> -DCOPY=<copy> [-DWINDOWS=ON] -P take_payload.cmake
# Included from a CMakeLists.txt, it only defines quillmark_check_payload(), for the same checks at configure time.

# Stops with a message naming the file when it cannot be the inner installer.
function(quillmark_check_payload file windows)
    if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
        message(FATAL_ERROR "The inner installer ${file} (QUILLMARK_PAYLOAD) does not exist or is not a file")
    endif()
    file(SIZE "${file}" size)
    if(size EQUAL 0)
        message(FATAL_ERROR "The inner installer ${file} (QUILLMARK_PAYLOAD) is empty")
    endif()
    if(windows)
        # A PE image: "MZ" at the start, and "PE\0\0" at the offset the DOS header's e_lfanew (0x3C) gives.
        file(READ "${file}" dos_header LIMIT 64 HEX)
        string(SUBSTRING "${dos_header}" 0 4 magic)
        set(pe_signature "")
        if(magic STREQUAL "4d5a" AND size GREATER 64)
            string(SUBSTRING "${dos_header}" 120 8 e_lfanew)
            string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1" e_lfanew "${e_lfanew}")
            math(EXPR e_lfanew "${e_lfanew}")
            file(READ "${file}" pe_signature OFFSET ${e_lfanew} LIMIT 4 HEX)
        endif()
        if(NOT pe_signature STREQUAL "50450000")
            message(FATAL_ERROR "The inner installer ${file} (QUILLMARK_PAYLOAD) is not a Windows executable")
        endif()
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    quillmark_check_payload("${INPUT}" "${WINDOWS}")
    file(COPY_FILE "${INPUT}" "${COPY}" ONLY_IF_DIFFERENT)
endif()
