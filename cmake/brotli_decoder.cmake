# Brotli's decoder for the Windows cross build, compiled from Debian's source package: `apt-get source` fetches
# it into <build>/brotli-source when the build is configured (it needs deb-src entries, which
# scripts/install-deps.sh adds). Gives the static library target brotli_decoder.
set(brotli_source_root ${CMAKE_BINARY_DIR}/brotli-source)

file(GLOB brotli_trees LIST_DIRECTORIES true ${brotli_source_root}/brotli-*/c/dec)
if(NOT brotli_trees)
    find_program(APT_GET apt-get REQUIRED)
    file(REMOVE_RECURSE ${brotli_source_root})
    file(MAKE_DIRECTORY ${brotli_source_root})
    # The newest source first; a security mirror may not serve the sources of its updates, so the release's
    # own version is the fallback.
    file(STRINGS /etc/os-release codename_line REGEX "^VERSION_CODENAME=")
    string(REPLACE "VERSION_CODENAME=" "" codename "${codename_line}")
    foreach(candidate brotli brotli/${codename})
        message(STATUS "Fetching Brotli's sources: apt-get source ${candidate}")
        execute_process(COMMAND ${APT_GET} source --quiet ${candidate}
            WORKING_DIRECTORY ${brotli_source_root}
            RESULT_VARIABLE fetch_result OUTPUT_VARIABLE fetch_output ERROR_VARIABLE fetch_output)
        file(GLOB brotli_trees LIST_DIRECTORIES true ${brotli_source_root}/brotli-*/c/dec)
        if(fetch_result EQUAL 0 AND brotli_trees)
            break()
        endif()
    endforeach()
    if(NOT brotli_trees)
        message(FATAL_ERROR "Could not fetch Brotli's sources with apt-get source:\n${fetch_output}")
    endif()
endif()
list(GET brotli_trees 0 brotli_decoder_dir)
cmake_path(GET brotli_decoder_dir PARENT_PATH brotli_tree)

file(GLOB brotli_decoder_sources ${brotli_tree}/common/*.c ${brotli_tree}/dec/*.c)
add_library(brotli_decoder STATIC ${brotli_decoder_sources})
target_include_directories(brotli_decoder SYSTEM PUBLIC ${brotli_tree}/include)
# Debian's code, not ours: its warnings are not this project's to fix.
target_compile_options(brotli_decoder PRIVATE -w)
