# Writes the SHA-256 digest of the payload file INPUT as a C++ initialiser list into OUTPUT, rewritten only when
# it changes: cmake -DINPUT=... -DOUTPUT=... -P payload_digest.cmake
file(SHA256 "${INPUT}" digest)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${digest}")
set(content "// SHA-256 of the embedded payload, written by the build.\n{${bytes}}\n")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" previous)
endif()
if(NOT "${previous}" STREQUAL "${content}")
    file(WRITE "${OUTPUT}" "${content}")
endif()
