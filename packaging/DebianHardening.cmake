# Builds with the hardening flags Debian gives its own packages (fortify, stack protector,
# relro, bindnow; PIE is the compiler's default there), so the binary cpack packs is hardened.
# Fortify needs an optimised build, so Debug builds stay as they are.
option(TESSELLON_HARDENING "Build with the hardening flags of dpkg-buildflags where it exists" ON)
find_program(TESSELLON_DPKG_BUILDFLAGS dpkg-buildflags)
if(TESSELLON_HARDENING AND TESSELLON_DPKG_BUILDFLAGS AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        # Source paths stay whole: tests find their fixtures beside their source file
        # (QFINDTESTDATA), and debuggers find the sources.
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env
                    "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
                    ${TESSELLON_DPKG_BUILDFLAGS} --get ${kind}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        # The build type chooses optimisation and debug information.
        list(FILTER flags EXCLUDE REGEX "^-(g|O.*)$")
        if(kind STREQUAL "LDFLAGS")
            add_link_options(${flags})
        else()
            add_compile_options(${flags})
        endif()
        list(APPEND TESSELLON_HARDENING_FLAGS ${flags})
    endforeach()
    message(STATUS "Hardening flags: ${TESSELLON_HARDENING_FLAGS}")
endif()
