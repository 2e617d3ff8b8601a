# Compiler settings shared by every target of the project.

add_compile_options(-Wall -Wextra)

# SANITIZE=address,undefined from the Makefile builds every target with those sanitizers.
set(CLIENTPICK_SANITIZE "" CACHE STRING "Comma-separated sanitizers (address,undefined,...)")
if(CLIENTPICK_SANITIZE)
  add_compile_options(-fsanitize=${CLIENTPICK_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${CLIENTPICK_SANITIZE})
endif()

# clientpick_target_defaults(target): hidden symbols by default, so a shared library exports only what
# it says it exports.
function(clientpick_target_defaults target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Debian's build flags, as a Debian package build gets them from dpkg-buildflags with every
# hardening feature (DEB_BUILD_MAINT_OPTIONS=hardening=+all): _FORTIFY_SOURCE, the stack protector,
# format checks, relro and bind-now. The optimisation and debug flags stay the build type's, and
# builds with sanitizers or libFuzzer go without (fortified calls hide faults from the sanitizers).
option(CLIENTPICK_DEBIAN_BUILDFLAGS "Build with the hardening flags of dpkg-buildflags" ON)
if(CLIENTPICK_DEBIAN_BUILDFLAGS AND NOT CLIENTPICK_SANITIZE AND NOT CLIENTPICK_FUZZ)
  find_program(CLIENTPICK_DPKG_BUILDFLAGS dpkg-buildflags)
  if(CLIENTPICK_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
          ${CLIENTPICK_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
      # -O2 and -g belong to the build type; the prefix map names the folder cmake ran in.
      string(REGEX REPLACE "(^| )(-O[0-9s]|-g|-ffile-prefix-map=[^ ]*)( |$)" " " flags " ${flags} ")
      string(REGEX REPLACE "(^| )(-O[0-9s]|-g|-ffile-prefix-map=[^ ]*)( |$)" " " flags "${flags}")
      string(STRIP "${flags}" CLIENTPICK_DEB_${kind})
    endforeach()
    string(APPEND CMAKE_C_FLAGS " ${CLIENTPICK_DEB_CPPFLAGS} ${CLIENTPICK_DEB_CFLAGS}")
    string(APPEND CMAKE_CXX_FLAGS " ${CLIENTPICK_DEB_CPPFLAGS} ${CLIENTPICK_DEB_CXXFLAGS}")
    foreach(kind EXE SHARED MODULE)
      string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${CLIENTPICK_DEB_LDFLAGS}")
    endforeach()
  endif()
endif()
