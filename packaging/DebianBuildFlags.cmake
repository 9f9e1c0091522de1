# The distribution's build flags for the package, with all hardening on: stack protector,
# fortified sources, format checks, full RELRO with BIND_NOW, position-independent executables.
# The source folder is mapped to "." in the objects, and no debugging information is made (the
# package ships stripped files): nothing then depends on where the build ran, so two builds of one
# commit give the same files.
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
foreach(kind CFLAGS CXXFLAGS CPPFLAGS LDFLAGS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${DPKG_BUILDFLAGS} --get ${kind}
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE debian_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "(^| )-g( |$)" " " debian_${kind} "${debian_${kind}}")
endforeach()
# Debian 12's dpkg-buildflags does not yet add stack clash protection and control-flow protection
# (later releases' hardening=+all does). The programs only get the control-flow mark once the C
# library's start files carry it too, which Debian 12's do not.
set(newer_hardening -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  string(APPEND newer_hardening " -fcf-protection")
endif()
# The distribution's optimisation level (-O2) stands: the build type adds only NDEBUG. GCC 12
# also reports false overlaps (-Wrestrict) in inlined string code at -O3 with fortified sources.
set(CMAKE_C_FLAGS_RELEASE "-DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-DNDEBUG")
string(APPEND CMAKE_C_FLAGS " ${debian_CPPFLAGS} ${debian_CFLAGS} ${newer_hardening}")
string(APPEND CMAKE_CXX_FLAGS " ${debian_CPPFLAGS} ${debian_CXXFLAGS} ${newer_hardening}")
foreach(kind EXE SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${debian_LDFLAGS}")
endforeach()
